# Shared part of the mingw-w64 GCC toolchains (POSIX threads flavour). The
# including file sets QZ_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QZ_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZ_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QZ_TRIPLE}-windres)
set(QZ_WIDL ${QZ_TRIPLE}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${QZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest runs every test program under Wine (Debian's wrapper picks the
# loader for the program's bitness).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
