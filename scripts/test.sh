#!/usr/bin/env bash
# Builds every target (warnings are errors), checks the sources' format, and
# runs the whole test suite against each DLL: x86 and x86-clang in win32
# prefixes, x64 and x64-clang in win64 prefixes. Each suite has a throwaway
# prefix with one wineserver and a private Xvfb of its own, so the builds,
# the format check and the suites run side by side: a suite boots its prefix
# while the builds run and starts its tests once the builds it needs are
# done (a win64 suite also needs the 32-bit builds, whose programs it runs
# beside its own). Each step's output is printed whole when it ends, with
# its time. Everything started here is stopped on exit.
# Arguments go to ctest (for example -R test_module); QZ_TEST_TARGETS picks
# the suites, QZ_TARGETS the builds (default: every target), QZ_TEST_JOBS
# the tests each suite runs at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}
source "$here/scripts/targets.sh"

read -r -a suites <<<"${QZ_TEST_TARGETS:-${QZ_ALL_TARGETS[*]}}"
read -r -a builds <<<"${QZ_TARGETS:-${QZ_ALL_TARGETS[*]}}"
for t in "${suites[@]}" "${builds[@]}"; do qz_toolchain "$t" >/dev/null; done

# Packages first and once: the steps below must not run apt side by side.
"$here/scripts/setup.sh"

# Tests per suite at a time: the suites share the machine's cores, and half
# as many tests again as cores keeps them busy while tests wait on Wine.
cores=$(nproc 2>/dev/null || echo 2)
test_jobs=${QZ_TEST_JOBS:-$(((cores * 3 / 2 + ${#suites[@]} - 1) / ${#suites[@]}))}
[ "$test_jobs" -ge 1 ] || test_jobs=1

logs=$(mktemp -d /tmp/qz-test.XXXXXX)
jobs_started=()
stop_jobs() {
    local pid
    for pid in "${jobs_started[@]}"; do kill -TERM -- "-$pid" >/dev/null 2>&1 || true; done
    wait >/dev/null 2>&1 || true
    rm -rf "$logs"
}
trap stop_jobs EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Each step is a process group of its own, so stop_jobs reaches its children.
set -m

ms() { date +%s%3N; }
started=$(ms)

# step NAME COMMAND...: runs in the background; NAME.rc holds its status and
# NAME.ms its time once it ends.
step() {
    local name=$1
    shift
    (
        trap 'exit 143' TERM
        begin=$(ms)
        rc=0
        "$@" </dev/null >"$logs/$name.log" 2>&1 || rc=$?
        echo $(($(ms) - begin)) >"$logs/$name.ms"
        echo "$rc" >"$logs/$name.rc.tmp"
        mv "$logs/$name.rc.tmp" "$logs/$name.rc"
    ) &
    jobs_started+=($!)
}

build_target() {
    QZ_WERROR=${QZ_WERROR:-ON} QZ_BUILD_DIR="$root" "$here/scripts/build.sh" "$1"
}

# Waits for the builds a suite needs; fails when one of them failed.
await_builds() {
    local t rc
    for t in "$@"; do
        while [ ! -f "$logs/build-$t.rc" ]; do sleep 0.2; done
        rc=$(cat "$logs/build-$t.rc")
        [ "$rc" -eq 0 ] || { echo "build $t failed: its suite does not run"; return 1; }
    done
}

# A subshell: its prefix and display are gone before its status is written.
run_suite() (
    trap 'exit 143' TERM
    local t=$1
    shift
    local needs=("$t") b
    if [ "$(qz_winearch "$t")" = win64 ]; then
        for b in "${builds[@]}"; do [ "$(qz_winearch "$b")" = win32 ] && needs+=("$b"); done
    fi
    for b in "${needs[@]}"; do
        [[ " ${builds[*]} " == *" $b "* ]] || [ -d "$root/$b" ] ||
            { echo "suite $t needs the $b build"; return 1; }
    done
    source "$here/scripts/wine-env.sh"
    QZ_WINEARCH=$(qz_winearch "$t") qz_wine_start
    local waits=()
    for b in "${needs[@]}"; do [[ " ${builds[*]} " == *" $b "* ]] && waits+=("$b"); done
    await_builds "${waits[@]}"
    cd "$root/$t"
    ctest --output-on-failure -j "$test_jobs" "$@"
)

for t in "${builds[@]}"; do step "build-$t" build_target "$t"; done
step format "$here/scripts/format-check.sh"
for t in "${suites[@]}"; do step "suite-$t" run_suite "$t" "$@"; done

# Prints each step as it ends, in the order they end.
names=()
for t in "${builds[@]}"; do names+=("build-$t"); done
names+=(format)
for t in "${suites[@]}"; do names+=("suite-$t"); done
declare -A reported=()
failed=()
while [ ${#reported[@]} -lt ${#names[@]} ]; do
    for n in "${names[@]}"; do
        [ -z "${reported[$n]:-}" ] && [ -f "$logs/$n.rc" ] || continue
        reported[$n]=1
        rc=$(cat "$logs/$n.rc")
        echo "== $n: $([ "$rc" -eq 0 ] && echo ok || echo "FAILED ($rc)"), $(awk '{ printf "%.1f", $1 / 1000 }' "$logs/$n.ms") s"
        # A passing build's compiler lines say nothing; a failing one's do.
        if [ "$rc" -ne 0 ] || [[ $n != build-* ]]; then cat "$logs/$n.log"; fi
        [ "$rc" -eq 0 ] || failed+=("$n")
    done
    sleep 0.2
done

echo "== times"
for n in "${names[@]}"; do
    printf '  %-18s %7s s\n' "$n" "$(awk '{ printf "%.1f", $1 / 1000 }' "$logs/$n.ms")"
done
printf '  %-18s %7s s\n' "all" "$(awk -v a="$started" -v b="$(ms)" 'BEGIN { printf "%.1f", (b - a) / 1000 }')"
if [ ${#failed[@]} -eq 0 ]; then
    echo "all suites passed (${suites[*]})"
else
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
