# Checks that the built DLL holds no C++ throw machinery: no throwing
# operator new (the runtime's nothrow form wraps it) and nothing that throws
# or allocates an exception. Under memory that stays short the runtime's
# throw path itself allocates, so code that could throw could not fail
# honestly. Reads the symbols of the unstripped build.
# Usage: cmake -DNM=... -DDLL=... -P CheckNoThrowPaths.cmake
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${DLL}")
endif()
# x86 names carry one more leading underscore; GCC also names the function's
# own section (.text$name).
string(REGEX MATCHALL "[ $]_*(cxa_throw|cxa_rethrow|cxa_allocate_exception|Zn[wa][jmy][A-Za-z0-9_]*)[\r\n]"
       found "${symbols}")
list(REMOVE_DUPLICATES found)
if(found)
    string(REGEX REPLACE "[\r\n]" "" found "${found}")
    message(FATAL_ERROR "the DLL links code that can throw: ${found}")
endif()
message(STATUS "no throw machinery in ${DLL}")
