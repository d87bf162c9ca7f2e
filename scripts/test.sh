#!/usr/bin/env bash
# Builds everything and runs all tests under Wine: a throwaway WINEPREFIX with
# one wineserver for the whole run, and a private Xvfb for the tests that
# create windows. Everything started here is stopped on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QZ_BUILD_DIR:-$here/build}

QZ_BUILD_DIR="$build" "$here/scripts/build.sh"

source "$here/scripts/wine-env.sh"
qz_wine_start

cd "$build"
ctest --output-on-failure -j "${QZ_TEST_JOBS:-4}" "$@"
