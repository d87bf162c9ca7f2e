#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints their figures, the x86 DLL's
# beside the x64 DLL's: drawing into a DC, drawing into a host's bitmap, and
# the pixel conversions, and the level analyzer beside the native libebur128
# harness (tests/bench/ebur128_reference.c, built here with the host's gcc and
# run in the same run). Both run in one win64 prefix (x86 through WoW64, as on
# 64-bit Windows). They never fail on a figure. Builds first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}

QZ_BUILD_DIR="$root" "$here/scripts/build.sh" x86 x64

# A display as hosts have one: the bitmap benchmark's model DC is the screen's.
source "$here/scripts/wine-env.sh"
QZ_WINEARCH=win64 qz_wine_start

out=$(mktemp -d)
for bench in bench_draw bench_bitmap bench_convert; do
    for t in x86 x64; do
        wine "$root/$t/bin/$bench.exe" >"$out/$bench.$t" 2>&1 || echo "($bench failed)" >>"$out/$bench.$t"
    done
    echo "== $bench"
    # Two columns: x86 | x64, line by line (both print the same lines).
    paste -d '\t' "$out/$bench.x86" "$out/$bench.x64" |
        awk -F '\t' 'BEGIN { printf "%-72s| %s\n", "x86", "x64" } { printf "%-72s| %s\n", $1, $2 }'
done

# The analyzer: three turns of the reference and then AddSamples' throughput,
# each ratio against the reference measured just before it (a shared machine
# that slows down or speeds up moves both sides of a ratio alike), and the
# median of the three; then the filter's paths and the latency.
gcc -O2 -o "$out/ebur128_reference" "$here/tests/bench/ebur128_reference.c" -lebur128 -lm
for t in x86 x64; do
    echo "== bench_analyzer ($t)"
    for turn in 1 2 3; do
        "$out/ebur128_reference" >"$out/ebur128.txt"
        (cd "$root/$t/bin" && wine ./bench_analyzer.exe "Z:$out/ebur128.txt" --throughput) >"$out/turn$turn" 2>&1 ||
            echo "(bench_analyzer failed)" >>"$out/turn$turn"
        if [ "$turn" = 1 ]; then cat "$out/turn1"; else grep 'ratio' "$out/turn$turn"; fi
    done
    cat "$out"/turn[123] | awk '/ratio/ { r[$1] = r[$1] " " $(NF - 2) }
        END { for (c in r) { n = split(r[c], v, " "); for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
                  if (v[j] + 0 < v[i] + 0) { x = v[i]; v[i] = v[j]; v[j] = x }
              printf "  %-15s median ratio %s (target 10x)\n", c, v[int((n + 1) / 2)] } }' | sort
    (cd "$root/$t/bin" && wine ./bench_analyzer.exe "Z:$out/ebur128.txt" --rest) || echo "(bench_analyzer failed)"
done
rm -rf "$out"
