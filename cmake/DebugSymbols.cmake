# Debug symbols that Windows debuggers read. GCC writes only DWARF, which
# WinDbg and Visual Studio do not read, so the GCC builds make none; the
# clang builds compile the DLL's code with CodeView and lld writes a PDB
# beside the DLL (bin/QzAudioMeter.pdb); the kit ships it as
# symbols/<arch>/QzAudioMeter.pdb.
#
# Both files are the same bytes in every clone of the tree (with the build
# folder at the same place inside each):
# - the DLL's debug directory names the PDB by file name alone (/pdbaltpath),
#   and /Brepro (CMakeLists.txt) makes the PE time stamp and the PDB's GUID
#   hashes of the content;
# - the PDB names sources and objects under QZ_PDB_SOURCE_ROOT instead of
#   the clone's folder: clang compiles with that root as its folder
#   (-ffile-compilation-dir) and lld makes relative paths absolute with it
#   (/pdbsourcepath);
# - clang 14 and lld also record their whole command lines in the PDB (there
#   is no option to leave them out), so relative-paths.sh runs them with the
#   clone's folders made relative to the build folder (the linker through
#   CXX_LINKER_LAUNCHER, which needs CMake 3.21).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    function(qz_debug_symbols)
    endfunction()
    return()
endif()

set(QZ_PDB_SOURCE_ROOT "C:/QzAudioMeter" CACHE STRING
    "The source folder as the PDB names it (a debugger maps it to a checkout)")
# (file(RELATIVE_PATH) may end a folder with a slash.)
file(RELATIVE_PATH qz_src_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
file(RELATIVE_PATH qz_build_from_src ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
file(RELATIVE_PATH qz_bin_from_build ${CMAKE_BINARY_DIR} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(var qz_src_from_build qz_build_from_src qz_bin_from_build)
    string(REGEX REPLACE "/$" "" ${var} "${${var}}")
endforeach()
set(qz_debug_build_dir ${QZ_PDB_SOURCE_ROOT}/${qz_build_from_src})
set(qz_relative_paths bash ${CMAKE_CURRENT_LIST_DIR}/relative-paths.sh
    ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${qz_src_from_build})

# CodeView for the targets given, compiled (and, for the DLL, linked) with
# the clone's folders out of their command lines.
function(qz_debug_symbols)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:C,CXX>:-g -gcodeview -ffile-compilation-dir=${qz_debug_build_dir}>)
        set_target_properties(${target} PROPERTIES
            C_COMPILER_LAUNCHER "${qz_relative_paths}" CXX_COMPILER_LAUNCHER "${qz_relative_paths}")
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            get_target_property(name ${target} OUTPUT_NAME)
            target_link_options(${target} PRIVATE -Wl,--pdb=${qz_bin_from_build}/${name}.pdb
                -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:${qz_debug_build_dir})
            # QZ_PDB: where the PDB lands, for the install rules and the tests.
            set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${qz_relative_paths}"
                QZ_PDB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.pdb)
        endif()
    endforeach()
endfunction()
