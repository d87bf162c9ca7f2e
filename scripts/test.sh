#!/usr/bin/env bash
# Builds every target (warnings are errors), checks the sources' format, and
# runs the whole test suite
# against the x86 DLL, the x64 DLL and the clang-built x86 DLL, each under
# Wine in its own throwaway prefix (x64 in a win64 prefix) with one
# wineserver and a private Xvfb. Everything started here is stopped on exit.
# Arguments go to ctest (for example -R test_module); QZ_TEST_TARGETS picks
# the suites.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}
source "$here/scripts/targets.sh"

QZ_WERROR=${QZ_WERROR:-ON} QZ_BUILD_DIR="$root" "$here/scripts/build.sh"
"$here/scripts/format-check.sh"

read -r -a suites <<<"${QZ_TEST_TARGETS:-x86 x64 x86-clang}"
status=0
for t in "${suites[@]}"; do
    echo "== tests: $t ($(qz_winearch "$t") prefix)"
    (
        source "$here/scripts/wine-env.sh"
        QZ_WINEARCH=$(qz_winearch "$t") qz_wine_start
        cd "$root/$t"
        ctest --output-on-failure -j "${QZ_TEST_JOBS:-4}" "$@"
    ) || status=1
done
[ "$status" -eq 0 ] && echo "all suites passed (${suites[*]})" || echo "some suite failed" >&2
exit "$status"
