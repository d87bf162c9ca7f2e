#!/usr/bin/env bash
# A shipped DLL and its PDB as Windows debuggers need them: the DLL's debug
# directory has one CodeView record naming the PDB by file name alone (a
# build folder there would differ per machine and mean nothing to the
# developer's); the record's GUID and age are the PDB's; the PDB has line
# records of the DLL's own sources; the DLL holds no DWARF sections and no
# symbol table (it is stripped as the kit ships it); and neither file names
# any of the folders given (the tree's and the build's).
#
# usage: test_dll_symbols.sh DLL PDB [FOLDER...]
#   (LLVM_READOBJ and LLVM_PDBUTIL name the tools if they are not on PATH)
set -euo pipefail
readobj=${LLVM_READOBJ:-llvm-readobj}
pdbutil=${LLVM_PDBUTIL:-llvm-pdbutil}
dll=$1
pdb=$2
shift 2
source "$(dirname "$0")/checks.sh"
for f in "$dll" "$pdb"; do
    [ -f "$f" ] || { echo "FAILED: no $f"; exit 1; }
done

# The debug directory's CodeView record.
debug=$("$readobj" --coff-debug-directory "$dll")
records=$(grep -c 'Type: CodeView' <<<"$debug" || true)
name=$(sed -n 's/^ *PDBFileName: //p' <<<"$debug")
if [ "$records" -eq 1 ] && [ "$name" = "$(basename "$pdb")" ]; then
    echo "ok: the DLL names its PDB as '$name'"
else
    fail "the DLL has $records CodeView records naming '$name', expected one naming $(basename "$pdb")"
fi

# llvm-readobj prints the GUID's bytes as stored, llvm-pdbutil the GUID's
# text form (its first three fields little-endian).
read -r -a b <<<"$(sed -n 's/^ *PDBGUID: (\(.*\))/\1/p' <<<"$debug")"
dll_guid=
[ ${#b[@]} -eq 16 ] && dll_guid="{${b[3]}${b[2]}${b[1]}${b[0]}-${b[5]}${b[4]}-${b[7]}${b[6]}-${b[8]}${b[9]}-${b[10]}${b[11]}${b[12]}${b[13]}${b[14]}${b[15]}}"
dll_age=$(sed -n 's/^ *PDBAge: //p' <<<"$debug")
summary=$("$pdbutil" dump --summary "$pdb")
pdb_guid=$(sed -n 's/^ *GUID: //p' <<<"$summary")
pdb_age=$(sed -n 's/^ *Age: //p' <<<"$summary")
if [ -n "$dll_guid" ] && [ "$dll_guid" = "$pdb_guid" ] && [ "$dll_age" = "$pdb_age" ]; then
    echo "ok: GUID $pdb_guid and age $pdb_age match"
else
    fail "the DLL names GUID '$dll_guid' age '$dll_age', the PDB has GUID '$pdb_guid' age '$pdb_age'"
fi

# Line records: the file list of the module that defines the exports, with
# at least one line entry ("  <line> <offset>") under DllMain.cpp.
lines=$("$pdbutil" dump -l "$pdb")
entries=$(awk '/\\QzAudioMeter\\module\\DllMain\.cpp \(/ { inside = 1; next }
               /^[^ ]/ { inside = 0 }
               inside' <<<"$lines" | { grep -oE '[0-9]+ [0-9A-F]{8}' || true; } | wc -l)
source=$(grep -m1 -o '^[A-Za-z]:\\[^ ]*\\QzAudioMeter\\module\\DllMain\.cpp' <<<"$lines" || true)
if [ -n "$source" ] && [ "$entries" -gt 0 ]; then
    echo "ok: $entries line entries for $source"
else
    fail "no line records for an absolute ...\\QzAudioMeter\\module\\DllMain.cpp (found '$source', $entries entries)"
fi

# Stripped: no DWARF, no COFF symbol table.
dwarf=$("$readobj" --sections "$dll" | sed -n 's/^ *Name: \(\.debug[^ ]*\).*/\1/p' | tr '\n' ' ')
symtab=$("$readobj" --file-headers "$dll" | sed -n 's/^ *PointerToSymbolTable: //p')
if [ -z "$dwarf" ] && [ "$symtab" = 0x0 ]; then
    echo "ok: no DWARF sections, no symbol table"
else
    fail "the DLL keeps DWARF sections '$dwarf' or a symbol table at $symtab"
fi

named=0
for folder in "$@"; do
    for f in "$dll" "$pdb"; do
        if grep -qaF -e "$folder" -e "${folder//\//\\}" "$f"; then
            fail "$(basename "$f") names the folder $folder"
            named=1
        fi
    done
done
[ $# -eq 0 ] || [ "$named" -eq 1 ] || echo "ok: neither file names $*"

[ "$failures" -eq 0 ] && echo "the symbols passed" || echo "$failures checks failed"
[ "$failures" -eq 0 ]
