#!/usr/bin/env bash
# Checks that the build gives the same bytes wherever the tree lies: clones
# HEAD into two temporary folders of different names and lengths, builds
# every target and the kit in each (scripts/build.sh, scripts/package.sh),
# and compares byte for byte the DLLs, the PDBs, the type libraries, widl's
# generated sources, the installer entries and the SDK archive. On a
# difference it names the files, says which of them name the clone's folder,
# and for the archive which entries differ. Needs no display or Wine prefix
# of its own (the builds make theirs).
#
# usage: scripts/check-reproducible.sh [COMMIT]   (default HEAD)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/targets.sh"
start=$SECONDS

"$here/scripts/setup.sh"
commit=$(git -C "$here" rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d /tmp/qz-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Different names and lengths: a folder name that leaks into an output moves
# everything after it, too.
clones=("$work/a" "$work/second-clone-of-the-tree")

build_clone() {  # folder
    git clone -q --no-checkout "$here" "$1"
    git -C "$1" checkout -q --detach "$commit"
    # The same configuration as scripts/test.sh and package.sh (warnings are
    # errors), so package.sh finds its trees built.
    QZ_WERROR=ON QZ_BUILD_DIR="$1/build" "$1/scripts/build.sh"
    QZ_BUILD_DIR="$1/build" "$1/scripts/package.sh" --out "$1/dist"
}
echo "== check-reproducible: $commit in ${clones[*]}"
pids=()
for c in "${clones[@]}"; do
    build_clone "$c" >"$c.log" 2>&1 &
    pids+=($!)
done
for i in "${!clones[@]}"; do
    if ! wait "${pids[$i]}"; then
        tail -n 40 "${clones[$i]}.log"
        echo "check-reproducible: building ${clones[$i]} failed (log above)" >&2
        exit 1
    fi
done

# The compared files, relative to a clone.
outputs() {  # clone
    local t
    for t in "${QZ_ALL_TARGETS[@]}"; do
        (cd "$1" && ls -1 build/"$t"/bin/QzAudioMeter.dll build/"$t"/bin/QzAudioMeter.pdb \
                          build/"$t"/QzAudioMeter/generated/* \
                          build/"$t"/installer/*.reg build/"$t"/installer/*.wxs build/"$t"/installer/*.keys 2>/dev/null || true)
    done
    (cd "$1" && ls -1 dist/*.zip)
}
a=${clones[0]}
b=${clones[1]}
list_a=$(outputs "$a")
list_b=$(outputs "$b")
if [ "$list_a" != "$list_b" ]; then
    echo "check-reproducible: the clones made different files:"
    diff <(echo "$list_a") <(echo "$list_b") | sed 's/^/  /' || true
    exit 1
fi

differ=()
while read -r f; do
    cmp -s "$a/$f" "$b/$f" || differ+=("$f")
done <<<"$list_a"

count=$(wc -l <<<"$list_a")
if [ ${#differ[@]} -eq 0 ]; then
    echo "check-reproducible: $count files the same in both clones ($((SECONDS - start)) s):"
    sed 's/^/  /' <<<"$list_a"
    exit 0
fi

echo "check-reproducible: ${#differ[@]} of $count files differ:"
for f in "${differ[@]}"; do
    echo "  $f ($(cmp "$a/$f" "$b/$f" | sed 's/.*: //'); $(cmp -l "$a/$f" "$b/$f" 2>/dev/null | wc -l) bytes differ)"
    for c in "$a" "$b"; do
        n=$(grep -caF "$c" "$c/$f" || true)
        [ "$n" -eq 0 ] || echo "    $c/$f names its clone's folder on $n lines"
    done
    case "$f" in
        *.zip)
            mkdir -p "$work/unzip-a" "$work/unzip-b"
            (cd "$work/unzip-a" && unzip -q -o "$a/$f")
            (cd "$work/unzip-b" && unzip -q -o "$b/$f")
            echo "    entries with other contents:"
            diff -rq "$work/unzip-a" "$work/unzip-b" | sed "s|$work/unzip-[ab]/||g; s/^/      /" || true
            echo "    entries with other names, sizes, times or modes:"
            diff <(zipinfo -l "$a/$f" | tail -n +3 | head -n -1) <(zipinfo -l "$b/$f" | tail -n +3 | head -n -1) |
                sed 's/^/      /' || true
            ;;
    esac
done
exit 1
