# Registration-free COM: the DLL's assembly manifest, made beside it in the
# output folder (bin/QzAudioMeter.manifest) from the registration that
# tools/installer captures, so that the two cannot drift apart
# (cmake/RegFreeManifest.cmake says what becomes what). docs/RegFree.md is
# the host developer's side.
#
# QZ_ASSEMBLY_VERSION and QZ_ASSEMBLY_ARCH are the assembly's identity, for
# the manifest and for application manifests that depend on it (the test
# host's). An assembly version has four parts: the project's version, padded.
string(REPLACE "." ";" qz_version_parts "${PROJECT_VERSION}")
list(LENGTH qz_version_parts qz_version_count)
if(qz_version_count GREATER 4)
    message(FATAL_ERROR "The project version ${PROJECT_VERSION} has more than four parts")
endif()
while(qz_version_count LESS 4)
    list(APPEND qz_version_parts 0)
    math(EXPR qz_version_count "${qz_version_count} + 1")
endwhile()
list(JOIN qz_version_parts "." QZ_ASSEMBLY_VERSION)
# The manifest's name for the bitness.
if(QZ_ARCH STREQUAL x64)
    set(QZ_ASSEMBLY_ARCH amd64)
else()
    set(QZ_ASSEMBLY_ARCH x86)
endif()

set(QZ_REGFREE_MANIFEST ${CMAKE_BINARY_DIR}/bin/QzAudioMeter.manifest)
# The per-machine capture: its file paths are the DLL's own, and per machine
# and per user describe the same entries.
set(qz_regfree_capture ${CMAKE_BINARY_DIR}/installer/QzAudioMeter-${QZ_ARCH}-machine.reg)
add_custom_command(OUTPUT ${QZ_REGFREE_MANIFEST}
    COMMAND ${CMAKE_COMMAND} -DREG=${qz_regfree_capture} -DOUT=${QZ_REGFREE_MANIFEST} -DNAME=QzAudioMeter
            -DVERSION=${QZ_ASSEMBLY_VERSION} -DARCH=${QZ_ARCH} -DDLL=QzAudioMeter.dll
            -P ${CMAKE_SOURCE_DIR}/cmake/RegFreeManifest.cmake
    DEPENDS ${qz_regfree_capture} ${CMAKE_SOURCE_DIR}/cmake/RegFreeManifest.cmake
    COMMENT "Assembly manifest of the ${QZ_ARCH} DLL from its registration"
    VERBATIM)
add_custom_target(qz_regfree_manifest ALL DEPENDS ${QZ_REGFREE_MANIFEST})
# The capture is made in tools/installer.
add_dependencies(qz_regfree_manifest qz_installer_entries)
