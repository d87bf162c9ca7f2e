# Cross toolchain: 64-bit Windows (x64) with mingw-w64 GCC.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QZ_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
