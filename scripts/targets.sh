# Sourced by the scripts: the build targets, each with its toolchain file and
# the Wine prefix architecture its programs run in.
#   x86        32-bit DLL, GCC (the reference build)
#   x64        64-bit DLL, GCC (what most hosts load today)
#   x86-clang  32-bit DLL, clang + lld (kept warning-free and tested)
#   x64-clang  64-bit DLL, clang + lld (kept warning-free and tested)
QZ_ALL_TARGETS=(x86 x64 x86-clang x64-clang)

qz_toolchain() {
    case "$1" in
        x86) echo mingw-i686 ;;
        x64) echo mingw-x86_64 ;;
        x86-clang) echo clang-i686 ;;
        x64-clang) echo clang-x86_64 ;;
        *) echo "unknown target '$1' (targets: ${QZ_ALL_TARGETS[*]})" >&2; return 1 ;;
    esac
}

qz_winearch() {
    case "$1" in
        x86*) echo win32 ;;
        *) echo win64 ;;
    esac
}
