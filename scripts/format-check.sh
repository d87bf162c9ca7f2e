#!/usr/bin/env bash
# Checks that every C and C++ source of the repository is formatted with the
# checked-in .clang-format (clang-format --dry-run --Werror); prints the
# offending places and fails otherwise. `scripts/format-check.sh --fix`
# formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format wants them"
