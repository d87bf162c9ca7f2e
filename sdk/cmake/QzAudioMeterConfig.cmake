# QzAudioMeter's CMake package, in the kit at lib/cmake/QzAudioMeter/:
#
#   find_package(QzAudioMeter 1.1 CONFIG REQUIRED)   # the kit's folder on CMAKE_PREFIX_PATH
#   target_link_libraries(host PRIVATE QzAudioMeter::QzAudioMeter)
#   add_custom_command(TARGET host POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
#                      $<TARGET_FILE:QzAudioMeter::Module> $<TARGET_FILE_DIR:host>)
#
# QzAudioMeter::QzAudioMeter  the interface header (include/), the GUID
#                             definitions compiled into each program that links it
#                             (selectany, so one program may hold them more than
#                             once), and ole32, oleaut32 and uuid.
# QzAudioMeter::Module        the DLL of the consumer's bitness (bin/x86 or bin/x64),
#                             for $<TARGET_FILE:...>: hosts reach it through COM and
#                             never link to it.
#
# Every path is taken from this file's own folder, so the kit works wherever
# it is unpacked. The package refuses a build that is not for Windows, a
# bitness it cannot tell, and a bitness whose DLL the kit does not hold.

# Refuses with a reason and leaves the rest of this file unread.
macro(_qzaudiometer_refuse reason)
    set(QzAudioMeter_FOUND FALSE)
    set(QzAudioMeter_NOT_FOUND_MESSAGE "${reason}")
    return()
endmacro()

if(NOT WIN32)
    _qzaudiometer_refuse("QzAudioMeter is a Windows COM server; this build is for ${CMAKE_SYSTEM_NAME}, not Windows")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_qz_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_qz_arch x86)
else()
    _qzaudiometer_refuse(
        "QzAudioMeter cannot tell this build's bitness (CMAKE_SIZEOF_VOID_P is \"${CMAKE_SIZEOF_VOID_P}\"): enable C or CXX before find_package")
endif()

# The kit's DLLs are x86 and x64 code; an ARM compiler (one that names its
# architecture, as MSVC does) has the right pointer size but cannot load them.
foreach(_qz_id IN ITEMS "${CMAKE_C_COMPILER_ARCHITECTURE_ID}" "${CMAKE_CXX_COMPILER_ARCHITECTURE_ID}")
    if(_qz_id MATCHES "ARM")
        _qzaudiometer_refuse("QzAudioMeter has x86 and x64 DLLs only; this build is for ${_qz_id}")
    endif()
endforeach()

get_filename_component(_qz_kit "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(_qz_dll "${_qz_kit}/bin/${_qz_arch}/QzAudioMeter.dll")
if(NOT EXISTS "${_qz_dll}")
    _qzaudiometer_refuse("this QzAudioMeter kit (${_qz_kit}) holds no DLL for ${_qz_arch}: bin/${_qz_arch}/QzAudioMeter.dll is missing")
endif()

# The GUID definitions as a source of the consumer's own: the C file where
# C is enabled, else a C++ file that includes it (a target skips a .c
# source when its project has no C).
get_property(_qz_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
if("C" IN_LIST _qz_languages)
    set(_qz_guids "${_qz_kit}/include/QzAudioMeter_i.c")
elseif("CXX" IN_LIST _qz_languages)
    set(_qz_guids "${CMAKE_CURRENT_LIST_DIR}/QzAudioMeter_i.cpp")
else()
    _qzaudiometer_refuse("QzAudioMeter needs C or CXX enabled in the consuming project")
endif()

if(NOT TARGET QzAudioMeter::QzAudioMeter)
    add_library(QzAudioMeter::QzAudioMeter INTERFACE IMPORTED)
    set_target_properties(QzAudioMeter::QzAudioMeter PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_qz_kit}/include"
        INTERFACE_SOURCES "${_qz_guids}"
        INTERFACE_LINK_LIBRARIES "ole32;oleaut32;uuid")
endif()
if(NOT TARGET QzAudioMeter::Module)
    add_library(QzAudioMeter::Module MODULE IMPORTED)
    set_target_properties(QzAudioMeter::Module PROPERTIES IMPORTED_LOCATION "${_qz_dll}")
endif()

unset(_qz_id)
unset(_qz_arch)
unset(_qz_kit)
unset(_qz_dll)
unset(_qz_languages)
unset(_qz_guids)
