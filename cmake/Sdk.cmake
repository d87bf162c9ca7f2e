# The host developer's kit: what `cmake --install` puts into a prefix, and
# the ZIP that scripts/package.sh makes of an x86 and an x64 install.
#
#   bin/<arch>/QzAudioMeter.dll   the DLL of this build's bitness
#   bin/<arch>/QzAudioMeter.tlb   its type library (syskind of that bitness)
#   symbols/<arch>/QzAudioMeter.pdb  the DLL's PDB (clang builds only)
#   include/                      the interface header and the GUID definitions
#   docs/API.md, samples/, README.md
#
# The header, the GUIDs, the docs and the samples are the same for both
# bitnesses, so installing both builds into one prefix gives the whole kit.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(qz_sdk_arch x64)
else()
    set(qz_sdk_arch x86)
endif()
set(qz_sdk_gen ${PROJECT_BINARY_DIR}/QzAudioMeter/generated)

# Hosts reach the DLL through COM only, never link to it: its import library
# stays out of the kit.
install(TARGETS QzAudioMeter
        RUNTIME DESTINATION bin/${qz_sdk_arch} COMPONENT sdk
        ARCHIVE DESTINATION lib COMPONENT import_library EXCLUDE_FROM_ALL)
install(FILES ${qz_sdk_gen}/QzAudioMeter.tlb DESTINATION bin/${qz_sdk_arch} COMPONENT sdk)
# The PDB of the clang builds (cmake/DebugSymbols.cmake), for Windows debuggers.
get_target_property(qz_sdk_pdb QzAudioMeter QZ_PDB)
if(qz_sdk_pdb)
    install(FILES ${qz_sdk_pdb} DESTINATION symbols/${qz_sdk_arch} COMPONENT sdk)
endif()
install(FILES ${qz_sdk_gen}/QzAudioMeter_h.h ${qz_sdk_gen}/QzAudioMeter_i.c DESTINATION include COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/docs/API.md DESTINATION docs COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/README.md DESTINATION . COMPONENT sdk)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/samples/ DESTINATION samples COMPONENT sdk)

# CPack: the `package` target of one build zips the kit of that bitness;
# scripts/package.sh makes the kit of both, installing the x86 and the x64
# build into one folder and handing that folder to cpack instead of a project.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QzAudioMeter)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME QzAudioMeter-${CPACK_PACKAGE_VERSION}-sdk-${qz_sdk_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
