# Shared part of the clang + lld toolchains against the mingw-w64 headers and
# libraries. The including file sets QZ_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
# windres, widl and objdump come from the GCC toolchain's binutils.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QZ_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${QZ_TRIPLE})
set(CMAKE_RC_COMPILER ${QZ_TRIPLE}-windres)
set(QZ_WIDL ${QZ_TRIPLE}-widl)

# The sysroot keeps the build host's own headers out.
set(CMAKE_SYSROOT /usr/${QZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${QZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# libstdc++ and libgcc of the GCC posix build, which clang does not find by
# itself in Debian's layout; GCC's posix build links winpthreads (which
# libstdc++ needs) by itself, clang does not. lld resolves libraries in any
# order, so -lpthread may stand before the objects.
execute_process(COMMAND ${QZ_TRIPLE}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE qz_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(QZ_GCC_LIB_DIR ${qz_libgcc} DIRECTORY)
get_filename_component(qz_gcc_version ${QZ_GCC_LIB_DIR} NAME)
set(qz_cxx_inc /usr/lib/gcc/${QZ_TRIPLE}/${qz_gcc_version}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${qz_cxx_inc} -isystem ${qz_cxx_inc}/${QZ_TRIPLE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${QZ_GCC_LIB_DIR} -lpthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${QZ_GCC_LIB_DIR} -lpthread")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
