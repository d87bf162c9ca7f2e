#!/usr/bin/env bash
# The assembly manifest's generator (cmake/RegFreeManifest.cmake) on the
# build's own registration capture and on captures changed one entry at a
# time: the unchanged capture gives the build's manifest; an entry the
# generator does not know, or one that would describe something other than
# this DLL, stops it with the entry named; values are XML-escaped.
#
# usage: test_manifest_generator.sh CMAKE CAPTURE.reg BUILT.manifest ARCH VERSION
set -euo pipefail
cmake_cmd=$1
capture=$2
built=$3
arch=$4
version=$5
generator=$(cd "$(dirname "$0")/../.." && pwd)/cmake/RegFreeManifest.cmake

work=$(mktemp -d /tmp/qz-manifest.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../checks.sh"

pass() { passes=$((passes + 1)); echo "ok: $*"; }
clsid='{29C3929B-DB3D-4317-9F1C-40CD588576B6}'
root='HKEY_LOCAL_MACHINE\\Software\\Classes'
iconv -f UTF-16LE -t UTF-8 "$capture" | tr -d '\r' >"$work/capture.txt"

# Writes the capture, changed by a sed script, as the .reg file it was, under
# its own name (the manifest's comment names it) in a folder of its own.
changed() {  # sed-script folder; prints the .reg file's path
    mkdir -p "$work/$2"
    local out
    out=$work/$2/$(basename "$capture")
    sed -e "$1" "$work/capture.txt" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE >"$out"
    echo "$out"
}
generate() {  # in.reg out.manifest
    "$cmake_cmd" -DREG="$1" -DOUT="$2" -DNAME=QzAudioMeter -DVERSION="$version" -DARCH="$arch" \
        -DDLL=QzAudioMeter.dll -P "$generator" >"$work/log" 2>&1
}

# The capture through this script's own round trip gives the build's manifest.
same=$(changed '' same)
if generate "$same" "$work/same.manifest" && cmp -s "$work/same.manifest" "$built"; then
    pass "the unchanged capture gives the build's manifest"
else
    cat "$work/log"
    fail "the unchanged capture does not give the build's manifest"
fi

# Each change must stop the generator, and its message must name the entry.
other_syskind=win32
[ "$arch" = x86 ] && other_syskind=win64
cases=(
    "a value it does not know|/^\[.*\\\\CLSID\\\\$clsid\\\\InprocServer32\]/a \"Unknown\"=\"1\"|'unknown' of"
    "an empty key that means something|\$a [$root\\\\CLSID\\\\$clsid\\\\Programmable]|Programmable"
    "a value that is not a string|/^\[.*\\\\CLSID\\\\$clsid\]\$/a \"Flags\"=dword:00000001|dword:00000001"
    "a class served by another file|/InprocServer32\]/,/^@=/s/QzAudioMeter\.dll/Other.dll/|Other.dll"
    "a ProgID naming another class|/QzAudioMeter\.QzAudioMeter\\\\CLSID\]/,/^@=/s/29C3929B/39C3929B/|39C3929B"
    "a proxy/stub of another file|/ProxyStubClsid32\]/,/^@=/{/^@=/s/{83EFD8C1-[^}]*}/{00020424-0000-0000-C000-000000000046}/}|00020424"
    "a type library of the other syskind|s/\\\\0\\\\win[0-9]*\]/\\\\0\\\\$other_syskind]/|$other_syskind"
    "a key outside the classes|\$a [HKEY_LOCAL_MACHINE\\\\Software\\\\Orvanta]|outside"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what script expected <<<"$entry"
    reg=$(changed "$script" changed)
    if cmp -s "$reg" "$same"; then
        fail "$what: the change did not apply"
    elif generate "$reg" "$work/changed.manifest"; then
        fail "$what: the generator accepted it"
    elif ! grep -qF -- "$expected" "$work/log"; then
        cat "$work/log"
        fail "$what: the message does not name '$expected'"
    else
        pass "$what stops the generator"
    fi
done

# Values are XML-escaped.
reg=$(changed "/^\[.*\\\\CLSID\\\\$clsid\]\$/,/^@=/s/^@=.*/@=\"A \& B <\\\\\"c\\\\\"> 'd'\"/" escaped)
if generate "$reg" "$work/escaped.manifest" &&
    grep -qF 'description="A &amp; B &lt;&quot;c&quot;&gt; &apos;d&apos;"' "$work/escaped.manifest"; then
    pass "a description with XML's special characters is escaped"
else
    cat "$work/log"
    grep description "$work/escaped.manifest" 2>/dev/null || true
    fail "a description with XML's special characters"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
