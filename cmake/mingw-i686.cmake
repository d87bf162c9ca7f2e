# Cross toolchain: 32-bit Windows with mingw-w64 (POSIX threads flavour).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QZ_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QZ_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZ_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QZ_TRIPLE}-windres)
set(QZ_WIDL ${QZ_TRIPLE}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${QZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest runs every test program under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
