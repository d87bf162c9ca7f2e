#!/usr/bin/env bash
# The host developer's kit as a developer gets it. scripts/package.sh packs
# the two built trees (--no-build: nothing is built inside a test run); the
# archive is unpacked into an empty folder and must hold exactly the kit's
# files; both samples are built against that folder alone, for x86 and x64,
# with the mingw-w64 compilers given directly (no toolchain file, and no
# header from the source or build trees may be seen by the compiler); then
# they run under Wine, each bitness in a throwaway prefix of its own (win32
# for x86, win64 for x64). Each sample registers the DLL of the unpacked
# bin/<arch>, creates the meter by its ProgID, paints into a DIB section,
# checks pixels and unregisters; the class must then be gone again.
#
# usage: test_sdk_archive.sh WINE X86_TREE X64_TREE
set -euo pipefail
wine_cmd=$1
x86_tree=$(cd "$2" && pwd)
x64_tree=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

clsid='{29C3929B-DB3D-4317-9F1C-40CD588576B6}'
work=$(mktemp -d /tmp/qz-sdk.XXXXXX)
failures=0

source "$(dirname "$0")/wine-prefix.sh"
cleanup() {
    qz_prefix_stop
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Pack and unpack.
"$here/scripts/package.sh" --no-build --x86 "$x86_tree" --x64 "$x64_tree" --out "$work/dist" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; echo "FAILED: scripts/package.sh"; exit 1; }
archives=("$work"/dist/*.zip)
[ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ] || { echo "FAILED: package.sh made no single archive"; exit 1; }
echo "archive: $(basename "${archives[0]}"), $(stat -c %s "${archives[0]}") bytes"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${archives[0]}")
sdk=("$work"/unpacked/*)
[ ${#sdk[@]} -eq 1 ] && [ -d "${sdk[0]}" ] || { echo "FAILED: the archive has no single top folder"; exit 1; }
sdk=${sdk[0]}

expected='README.md
bin/x64/QzAudioMeter.dll
bin/x64/QzAudioMeter.tlb
bin/x86/QzAudioMeter.dll
bin/x86/QzAudioMeter.tlb
docs/API.md
include/QzAudioMeter_h.h
include/QzAudioMeter_i.c
samples/CMakeLists.txt
samples/meter_host.c
samples/meter_host.cpp
symbols/x64/QzAudioMeter.pdb
symbols/x86/QzAudioMeter.pdb'
actual=$(cd "$sdk" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" = "$expected" ]; then
    echo "ok: the archive holds the kit's $(wc -l <<<"$expected") files"
else
    fail "the archive's files:"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /' || true
fi

# The kit's DLLs as debuggers need them: each names its PDB in symbols/<arch>,
# which matches it; no DWARF; and, for trees inside the source tree, no folder
# of it in either file (a tree outside reaches the sources through folders).
unnamed=()
case "$x86_tree/:$x64_tree/" in "$here/"*":$here/"*) unnamed=("$here") ;; esac
for arch in x86 x64; do
    if "$here/tests/test_dll_symbols.sh" "$sdk/bin/$arch/QzAudioMeter.dll" "$sdk/symbols/$arch/QzAudioMeter.pdb" \
            "${unnamed[@]}" >"$work/symbols.log" 2>&1; then
        echo "ok: the $arch DLL and its PDB"
    else
        fail "the $arch DLL and its PDB:"
        sed 's/^/  /' "$work/symbols.log"
    fi
done

# Builds the samples of one bitness against the unpacked kit.
build_samples() {  # arch triple
    local arch=$1 triple=$2 out=$work/build-$1
    local warn="-Wall -Wextra -Werror"
    if ! cmake -S "$sdk/samples" -B "$out" -G Ninja -DQZ_SDK_DIR="$sdk" -DCMAKE_SYSTEM_NAME=Windows \
            -DCMAKE_C_COMPILER="$triple-gcc-posix" -DCMAKE_CXX_COMPILER="$triple-g++-posix" \
            -DCMAKE_C_FLAGS="$warn" -DCMAKE_CXX_FLAGS="$warn" >"$out.log" 2>&1 ||
       ! cmake --build "$out" >>"$out.log" 2>&1; then
        cat "$out.log"
        fail "building the $arch samples against the unpacked kit"
        return 1
    fi
    # Every header the compiler read: none from the source or build trees.
    local seen
    seen=$(ninja -C "$out" -t deps | grep -F -e "$here" -e "$x86_tree" -e "$x64_tree" || true)
    if [ -n "$seen" ]; then
        fail "the $arch samples read files outside the kit:"
        echo "$seen" | sed 's/^/  /'
        return 1
    fi
    echo "ok: $arch samples built against the kit alone"
}

run_samples() {  # arch winearch
    local arch=$1 winearch=$2 out=$work/build-$1
    qz_prefix_start "$winearch" sdk || { fail "wineboot ($winearch)"; qz_prefix_stop; return 1; }
    local dll view=/reg:32
    [ "$arch" = x64 ] && view=/reg:64
    dll=$(winepath -w "$sdk/bin/$arch/QzAudioMeter.dll")
    local sample
    for sample in meter_host_c meter_host_cpp; do
        if "$wine_cmd" "$out/$sample.exe" "$dll" >"$work/run.log" 2>&1; then
            echo "ok: $arch $sample ($winearch prefix): $(tr -d '\r' <"$work/run.log" | tail -1)"
        else
            fail "$arch $sample ($winearch prefix):"
            tr -d '\r' <"$work/run.log" | sed 's/^/  /'
        fi
        # In the registry view of the sample's bitness (a bare `wine reg`
        # would be the 32-bit one in a win64 prefix).
        local key
        for key in "HKLM\\Software\\Classes\\CLSID\\$clsid" 'HKLM\Software\Classes\QzAudioMeter.QzAudioMeter'; do
            if "$wine_cmd" reg query "$key" "$view" >/dev/null 2>&1; then
                fail "$arch $sample left $key registered"
            fi
        done
    done
    qz_prefix_stop
}

for arch in x86 x64; do
    if [ "$arch" = x86 ]; then triple=i686-w64-mingw32 winearch=win32; else triple=x86_64-w64-mingw32 winearch=win64; fi
    build_samples "$arch" "$triple" && run_samples "$arch" "$winearch"
done

[ "$failures" -eq 0 ] && echo "the kit passed" || echo "$failures checks failed"
[ "$failures" -eq 0 ]
