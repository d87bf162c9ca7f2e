#!/usr/bin/env bash
# The host of docs/GettingStarted.md as a reader gets it: the page's code
# block (the one after the marker `<!-- meter_host.cpp -->`) is cut out,
# built as the page says for every bitness given, with -Wall -Wextra -Werror,
# against INCLUDE_DIR alone (the kit's include/, or a build tree's generated
# header folder), and run under Wine with a private Xvfb in a throwaway
# prefix (win64 when an x64 DLL is given, which also runs the x86 host):
#   - before any registration the host must fail at CLSIDFromProgID with
#     CO_E_CLASSSTRING, and with only the x64 DLL registered the x86 host at
#     CoCreateInstance with REGDB_E_CLASSNOTREG, as the page's table says;
#   - each DLL registered per machine with the regsvr32 of its bitness, the
#     host paints 20 frames and exits 0, and has saved its first placement;
#   - with other settings saved, the host built with
#     getting_started_robot.cpp paints again, the keyboard's context menu
#     opens on the meter, and the settings it loaded are saved unchanged.
#
# usage: test_getting_started.sh WINE DOC INCLUDE_DIR ARCH=DLL...
#        ARCH is x86 or x64; for example x64=build/x64/bin/QzAudioMeter.dll
set -euo pipefail
wine_cmd=$1
doc=$2
include=$(cd "$3" && pwd)
shift 3
[ $# -gt 0 ] || { echo "usage: $0 WINE DOC INCLUDE_DIR ARCH=DLL..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

settings_key='HKCU\Software\Orvanta\QzMeterHost'
first_placement=8  # eQzAMeterBottomCenter, the host's choice before anything is saved
work=$(mktemp -d /tmp/qz-getting-started.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$here/checks.sh"

# The host's code block.
awk '/^<!-- meter_host\.cpp -->$/ { marked = 1; next }
     marked && /^```cpp$/ { inside = 1; marked = 0; next }
     inside && /^```$/ { exit }
     inside { print }' "$doc" >"$work/meter_host.cpp"
lines=$(wc -l <"$work/meter_host.cpp")
[ "$lines" -gt 50 ] || { echo "FAILED: no host code block after <!-- meter_host.cpp --> in $doc"; exit 1; }
echo "the host: $lines lines from $(basename "$doc")"

declare -A dlls
archs=()
winearch=win32
for pair in "$@"; do
    arch=${pair%%=*}
    dlls[$arch]=$(cd "$(dirname "${pair#*=}")" && pwd)/$(basename "${pair#*=}")
    case "$arch" in
        x86) archs+=(x86) ;;
        x64) archs+=(x64) winearch=win64 ;;
        *) echo "unknown bitness $arch" >&2; exit 2 ;;
    esac
done

# The page's command line, warnings as errors; the GUIDs compiled as C.
build() {  # arch
    local arch=$1 triple=i686-w64-mingw32 out=$work/$1
    [ "$arch" = x64 ] && triple=x86_64-w64-mingw32
    mkdir -p "$out"
    local warn=(-Wall -Wextra -Werror)
    local libs=(-static -lole32 -loleaut32 -luuid -luser32 -lgdi32 -ladvapi32)
    if ! { "$triple-gcc-posix" "${warn[@]}" -c "$include/QzAudioMeter_i.c" -o "$out/QzAudioMeter_i.o" &&
           "$triple-g++-posix" -std=c++17 "${warn[@]}" -municode -mwindows -I"$include" "$work/meter_host.cpp" \
               "$out/QzAudioMeter_i.o" -o "$out/meter_host.exe" "${libs[@]}" &&
           "$triple-g++-posix" -std=c++17 "${warn[@]}" -municode -mwindows -I"$include" "$work/meter_host.cpp" \
               "$here/getting_started_robot.cpp" "$out/QzAudioMeter_i.o" -o "$out/meter_host_robot.exe" "${libs[@]}"
         } >"$out/build.log" 2>&1; then
        cat "$out/build.log"
        fail "building the $arch host"
        return 1
    fi
    echo "ok: the $arch host builds with -Wall -Wextra -Werror"
}

built=()
for arch in "${archs[@]}"; do
    build "$arch" && built+=("$arch")
done

source "$here/../scripts/wine-env.sh"
QZ_WINEARCH=$winearch qz_wine_start
trap 'qz_wine_stop; rm -rf "$work"' EXIT

# Runs a host of one bitness unattended; its stdout and stderr go to
# $work/run.log. Wine hands a GUI program the caller's standard handles; on
# Windows it would have none, and the host's failures would show in a
# debugger's output window instead.
run_host() {  # arch exe frames
    timeout 120 "$wine_cmd" "$work/$1/$2" /frames "$3" >"$work/run.log" 2>&1
}
log() { tr -d '\r' <"$work/run.log"; }
setting() {  # value name: the saved DWORD as a decimal number, or "none"
    local hex
    hex=$("$wine_cmd" reg query "$settings_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { print $3 }')
    if [ -n "$hex" ]; then echo $((hex)); else echo none; fi
}

# The system's regsvr32 of the DLL's bitness: in a win64 prefix the 32-bit
# one lives in syswow64, as on 64-bit Windows. Per machine, because Wine's
# COM reads no per-user classes (Windows looks there first).
regsvr32_of() {  # arch
    if [ "$winearch" = win64 ] && [ "$1" = x86 ]; then
        echo 'C:\windows\syswow64\regsvr32.exe'
    else
        echo 'C:\windows\system32\regsvr32.exe'
    fi
}
register() {  # arch
    if "$wine_cmd" "$(regsvr32_of "$1")" /s "$(winepath -w "${dlls[$1]}")"; then
        echo "ok: the $1 DLL registered per machine with $(regsvr32_of "$1")"
    else
        fail "regsvr32 of the $1 DLL"
    fi
}

# Expects the host to exit 1 with the given failure in its output.
expect_failure() {  # arch what
    if run_host "$1" meter_host.exe 5; then
        fail "the $1 host ran; expected: $2"
    elif log | grep -qF "$2"; then
        echo "ok: the $1 host reports $2"
    else
        fail "the $1 host, expected $2:"
        log | sed 's/^/  /'
    fi
}

[ ${#built[@]} -gt 0 ] || { echo "nothing built"; exit 1; }
expect_failure "${built[0]}" "CLSIDFromProgID(QzAudioMeter.QzAudioMeter) failed: 0x800401F3"
if [ "$winearch" = win64 ] && [ -n "${dlls[x64]:-}" ]; then
    register x64
    # The ProgID is shared by the registry views; the class key is not.
    if [ -n "${dlls[x86]:-}" ] && [[ " ${built[*]} " == *" x86 "* ]]; then
        expect_failure x86 "CoCreateInstance failed: 0x80040154"
    fi
    [ -n "${dlls[x86]:-}" ] && register x86
else
    register "${archs[0]}"
fi

for arch in "${built[@]}"; do
    "$wine_cmd" reg delete "$settings_key" /f >/dev/null 2>&1 || true
    if run_host "$arch" meter_host.exe 20; then
        echo "ok: the $arch host painted 20 frames and exited 0"
    else
        fail "the $arch host (exit code $?):"
        log | sed 's/^/  /'
    fi
    placement=$(setting Placement)
    [ "$placement" = "$first_placement" ] && echo "ok: it saved its first placement ($placement)" ||
        fail "the $arch host saved placement $placement, not $first_placement"

    # Settings a user left: the middle, vertical. Loaded, they must survive
    # the run and be saved as they were.
    "$wine_cmd" reg add "$settings_key" /v Placement /t REG_DWORD /d 5 /f >/dev/null
    "$wine_cmd" reg add "$settings_key" /v Vertical /t REG_DWORD /d 1 /f >/dev/null
    robot_log=$work/robot-$arch.log
    if QZ_ROBOT_LOG=$(winepath -w "$robot_log") run_host "$arch" meter_host_robot.exe 100; then
        echo "ok: the $arch host ran again with saved settings"
    else
        fail "the $arch host with saved settings (exit code $?):"
        log | sed 's/^/  /'
    fi
    if [ -f "$robot_log" ] && grep -q '^ok' "$robot_log"; then
        echo "ok: $arch $(cat "$robot_log")"
    else
        fail "$arch: $(cat "$robot_log" 2>/dev/null || echo "the robot wrote nothing")"
    fi
    placement=$(setting Placement) vertical=$(setting Vertical)
    [ "$placement" = 5 ] && [ "$vertical" = 1 ] && echo "ok: it kept the settings it loaded" ||
        fail "the $arch host saved placement $placement and vertical $vertical, not the 5 and 1 it loaded"
done

[ "$failures" -eq 0 ] && echo "the getting-started host passed (${built[*]})" || echo "$failures checks failed"
[ "$failures" -eq 0 ] && [ ${#built[@]} -eq ${#archs[@]} ]
