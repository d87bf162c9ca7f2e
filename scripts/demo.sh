#!/usr/bin/env bash
# The demo: builds everything, registers the DLL in a throwaway Wine prefix
# as an installer would (regsvr32, per machine), then plays WAV recordings
# through the meters. By default it renders off-screen (no display
# needed) and writes out/filmstrip.png and out/meters.gif in the repository;
# --interactive shows the meters live in a window instead (on $DISPLAY when
# one is set, otherwise on a private Xvfb). It runs the x64 build, as most
# hosts are 64-bit; --x86 runs the x86 build instead. Other arguments go to
# qz_demo.exe, see scripts/demo.sh --help.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}

target=x64
interactive=""
args=()
for arg in "$@"; do
    case "$arg" in
        --x86) target=x86 ;;
        --interactive) interactive=1; args+=("$arg") ;;
        *) args+=("$arg") ;;
    esac
done
# QZ_DEMO_TREE: run on that built tree as it is (a test calls this script
# from inside a test run, which must not start a second build).
if [ -n "${QZ_DEMO_TREE:-}" ]; then
    build=$QZ_DEMO_TREE
else
    QZ_BUILD_DIR="$root" "$here/scripts/build.sh" "$target"
    build="$root/$target"
fi
export QZ_WINEARCH=win32
[ "$target" = x64 ] && QZ_WINEARCH=win64

user_display=${DISPLAY:-}
source "$here/scripts/wine-env.sh"
if [ -z "$interactive" ]; then
    # Headless: the render needs no X server at all.
    QZ_NO_DISPLAY=1 qz_wine_start
elif [ -n "$user_display" ]; then
    # Interactive on the user's desktop: the prefix boots on that display.
    QZ_NO_DISPLAY=1 QZ_DISPLAY="$user_display" qz_wine_start
else
    qz_wine_start
fi

# Per machine: Wine's COM reads no per-user classes. In the win64 prefix the
# x64 DLL lands in the 64-bit registry view; in the win32 prefix (--x86) the
# x86 one in the only view there is. Wine shows the build host's root as
# drive Z:.
dll="$build/bin/QzAudioMeter.dll"
if ! wine regsvr32 /s "Z:$dll"; then
    echo "demo: regsvr32 $dll failed" >&2
    exit 1
fi

# Relative paths (out/, WAV files) resolve from the repository: Wine maps the
# current Unix folder to its Z: drive.
cd "$here"
status=0
stamp=$(mktemp)
wine "$build/bin/qz_demo.exe" ${args[@]+"${args[@]}"} || status=$?
# List what this run wrote (not what an earlier one left in out/).
if [ "$status" -eq 0 ] && [ -z "$interactive" ] && [ -d "$here/out" ]; then
    written=$(find "$here/out" -maxdepth 1 -type f -newer "$stamp" | sort)
    if [ -n "$written" ]; then
        echo "output on this machine:"
        while IFS= read -r f; do echo "  $f ($(stat -c %s "$f") bytes)"; done <<<"$written"
    fi
fi
rm -f "$stamp"
exit "$status"
