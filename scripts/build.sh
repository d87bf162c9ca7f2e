#!/usr/bin/env bash
# Installs what is missing and builds everything into $QZ_BUILD_DIR (default
# build/): the DLL, the tests, the demo and the benchmarks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QZ_BUILD_DIR:-$here/build}

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
