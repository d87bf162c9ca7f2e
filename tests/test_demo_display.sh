#!/usr/bin/env bash
# The interactive demo on a display that is already there, as on a user's
# desktop: a private Xvfb stands in for it, DISPLAY names it, and
# scripts/demo.sh --interactive must show its meters on it. The snapshot the
# demo takes of its window is then checked for the meters' colours.
#
# usage: test_demo_display.sh WINE CHECKER.exe TREE [--x86]
# Runs the demo of the built tree TREE (no build inside a test run); --x86
# for an x86 tree.
set -euo pipefail
wine_cmd=$1
checker=$2
tree=$3
shift 3
here=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d /tmp/qz-display.XXXXXX)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Numbers above those that the test and demo scripts take for their own Xvfb.
display=""
for n in $(seq 141 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
    xvfb_pid=""
done
[ -n "$display" ] || { echo "could not start Xvfb" >&2; exit 1; }

snapshot="$work/snapshot.png"
DISPLAY="$display" QZ_DEMO_TREE="$tree" "$here/scripts/demo.sh" "$@" --interactive --exit-after 2 --snapshot "$snapshot"
[ -s "$snapshot" ] || { echo "the demo wrote no snapshot" >&2; exit 1; }

# The checker runs in the caller's prefix: the demo's own is gone by now.
WINEDEBUG=-all "$wine_cmd" "$checker" "$snapshot"
