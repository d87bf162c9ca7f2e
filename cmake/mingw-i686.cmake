# Cross toolchain: 32-bit Windows (x86) with mingw-w64 GCC.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QZ_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
