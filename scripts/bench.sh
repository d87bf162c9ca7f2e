#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints their figures: drawing into a
# DC, drawing into a host's bitmap, and the pixel conversions. They never
# fail on a figure. Builds first, like the other scripts.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QZ_BUILD_DIR:-$here/build}

QZ_BUILD_DIR="$build" "$here/scripts/build.sh"

# A display as hosts have one: the bitmap benchmark's model DC is the screen's.
source "$here/scripts/wine-env.sh"
qz_wine_start

for bench in bench_draw bench_bitmap bench_convert; do
    echo "== $bench"
    wine "$build/bin/$bench.exe"
done
