#!/usr/bin/env bash
# Installs what is missing and builds everything for each target into
# $QZ_BUILD_DIR/<target> (default build/<target>): the DLL, the tests, the
# demo and the benchmarks. Targets (scripts/targets.sh) come from the
# arguments or QZ_TARGETS; default all of them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}
source "$here/scripts/targets.sh"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || read -r -a targets <<<"${QZ_TARGETS:-${QZ_ALL_TARGETS[*]}}"

"$here/scripts/setup.sh"
for t in "${targets[@]}"; do
    toolchain=$(qz_toolchain "$t")
    args=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
          -DQZ_WERROR="${QZ_WERROR:-OFF}")
    # The x64 tests also run the x86 build's host next to them: the x86 build
    # of the same compiler (x64-clang's peer is x86-clang, whose DLL the kit
    # ships beside it).
    case "$t" in
        x64) args+=(-DQZ_PEER_X86_BIN="$root/x86/bin") ;;
        x64-clang) args+=(-DQZ_PEER_X86_BIN="$root/x86-clang/bin") ;;
    esac
    # The clang builds check lock ownership, so one tested suite runs with it.
    case "$t" in *clang) args+=(-DQZ_LOCK_CHECKS=ON) ;; *) args+=(-DQZ_LOCK_CHECKS=OFF) ;; esac
    echo "== build $t"
    cmake -S "$here" -B "$root/$t" -G Ninja "${args[@]}" >/dev/null
    cmake --build "$root/$t"
done
