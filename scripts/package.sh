#!/usr/bin/env bash
# Makes the host developer's kit, dist/QzAudioMeter-<version>-sdk.zip: builds
# the x86 and x64 DLLs with clang (x86-clang, x64-clang: they come with the
# PDBs Windows debuggers read), installs both builds into one staging folder
# with `cmake --install` (component sdk, stripped) and zips that folder, the
# same bytes for the same trees. Prints the archive's contents and size at
# the end.
#
# usage: scripts/package.sh [--no-build] [--x86 TREE] [--x64 TREE] [--out DIR]
#   --no-build   package the trees as they are (a test does this: no build
#                inside a test run)
#   --x86/--x64  the build trees (default $QZ_BUILD_DIR/x86-clang and
#                /x64-clang; the GCC trees x86 and x64 make a kit without
#                symbols)
#   --out        where the archive goes (default dist/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${QZ_BUILD_DIR:-$here/build}

build=1
x86=$root/x86-clang
x64=$root/x64-clang
out=$here/dist
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
        --x86) x86=$2; shift ;;
        --x64) x64=$2; shift ;;
        --out) out=$2; shift ;;
        *) echo "usage: $0 [--no-build] [--x86 TREE] [--x64 TREE] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done

# Warnings are errors, as in scripts/test.sh: the same configuration, so
# neither script rebuilds what the other built.
if [ "$build" -eq 1 ]; then
    QZ_WERROR=${QZ_WERROR:-ON} QZ_BUILD_DIR="$root" "$here/scripts/build.sh" x86-clang x64-clang
fi
for tree in "$x86" "$x64"; do
    [ -f "$tree/CPackConfig.cmake" ] || { echo "package: $tree is not a configured build tree" >&2; exit 1; }
done

# The kit's time: the last commit's (or SOURCE_DATE_EPOCH's; 1980 without
# either, the zip format's first day). GNU strip writes it into the PE
# header of each DLL it strips (else it writes the time of day).
zip_first_day=315532800
epoch=${SOURCE_DATE_EPOCH:-}
[ -n "$epoch" ] || epoch=$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)
[ -n "$epoch" ] && [ "$epoch" -ge "$zip_first_day" ] || epoch=$zip_first_day
export SOURCE_DATE_EPOCH=$epoch

stage=$(mktemp -d /tmp/qz-sdk-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
for tree in "$x86" "$x64"; do
    cmake --install "$tree" --component sdk --strip --prefix "$stage" >/dev/null
done
# Each tree installs the DLL of its own bitness: both must be there, and the
# parts both install must agree.
for arch in x86 x64; do
    [ -f "$stage/bin/$arch/QzAudioMeter.dll" ] || { echo "package: no $arch DLL (are the trees x86 and x64?)" >&2; exit 1; }
done
for f in QzAudioMeter/generated/QzAudioMeter_h.h QzAudioMeter/generated/QzAudioMeter_i.c \
         sdk/QzAudioMeterConfigVersion.cmake; do
    cmp -s "$x86/$f" "$x64/$f" || { echo "package: $f differs between the x86 and x64 builds" >&2; exit 1; }
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
name=$(sed -n 's/^set(CPACK_QZ_KIT_FILE_NAME "\(.*\)")$/\1/p' "$x64/CPackConfig.cmake")
[ -n "$name" ] || { echo "package: $x64/CPackConfig.cmake names no kit archive" >&2; exit 1; }
# The same bytes for the same trees (CPack's zip stores each file's change
# time): the kit's folder under the archive's name, entries sorted, every
# mtime the kit's time, modes that ignore the umask, and no extra fields
# (zip -X: no owner, no access or change time).
zipdir=$(mktemp -d /tmp/qz-sdk-zip.XXXXXX)
trap 'rm -rf "$stage" "$zipdir"' EXIT
cp -r "$stage" "$zipdir/$name"
chmod -R u=rwX,go=rX "$zipdir/$name"
find "$zipdir/$name" -exec touch -h -d "@$epoch" {} +
rm -f "$out/$name.zip"
(cd "$zipdir" && find "$name" -mindepth 1 | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$out/$name.zip")

archive=$out/$name.zip
echo "== $archive"
if command -v unzip >/dev/null; then
    unzip -l "$archive"
else
    cmake -E tar tvf "$archive"
fi
echo "size: $(stat -c %s "$archive") bytes"
