#!/usr/bin/env bash
# Sets the creation time that widl 7.0 writes into a type library to a fixed
# one, in place and at the same length, so that two builds give the same
# bytes (this widl ignores SOURCE_DATE_EPOCH). widl stores it twice, as custom
# data of the library: the text "Created by WIDL version 7.0 at <ctime>\n",
# and right after it (past the 'W' padding) a VT_UI4 holding the time_t.
# The time is $SOURCE_DATE_EPOCH where the build sets it, else 0 (1970).
#
# usage: fix-typelib-time.sh TLB
set -euo pipefail
export LC_ALL=C
tlb=$1
marker='Created by WIDL version '
ctime_length=24          # "Thu Jan  1 00:00:00 1970"
vt_ui4='13 00'           # the variant type's two bytes, little-endian

die() { echo "fix-typelib-time: $tlb: $*" >&2; exit 1; }
byte_at() { od -An -tx1 -j "$1" -N "$2" "$tlb" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
write_at() { dd of="$tlb" bs=1 seek="$1" conv=notrunc status=none; }

epoch=${SOURCE_DATE_EPOCH:-0}
[[ $epoch =~ ^[0-9]+$ ]] && [ "$epoch" -le 4294967295 ] || die "SOURCE_DATE_EPOCH '$epoch' is no 32-bit time"

mapfile -t hits < <(grep -obUaF "$marker" "$tlb" | cut -d: -f1)
[ ${#hits[@]} -eq 1 ] || die "expected one '$marker' text, found ${#hits[@]}"
text=$(dd if="$tlb" bs=1 skip="${hits[0]}" count=64 status=none | tr '\0\n' '\n\n' | head -1)
prefix=${text%% at *}
[ "$prefix" != "$text" ] || die "no ' at ' after '$marker'"
time_at=$((hits[0] + ${#prefix} + 4))
[ "$(byte_at $((time_at + ctime_length)) 1)" = 0a ] || die "the creation time is not $ctime_length characters"

# Past the text's newline, the padding, then the VT_UI4 and its value.
at=$((time_at + ctime_length + 1))
while [ "$(byte_at "$at" 1)" = 57 ]; do at=$((at + 1)); done
[ "$(byte_at "$at" 2)" = "$vt_ui4" ] || die "no VT_UI4 time after the text (found $(byte_at "$at" 2))"

ctime=$(TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
[ ${#ctime} -eq $ctime_length ] || die "'$ctime' is not $ctime_length characters"
printf '%s' "$ctime" | write_at "$time_at"
printf "\\x$(printf %02x $((epoch & 255)))\\x$(printf %02x $((epoch >> 8 & 255)))\\x$(printf %02x $((epoch >> 16 & 255)))\\x$(printf %02x $((epoch >> 24 & 255)))" |
    write_at $((at + 2))
