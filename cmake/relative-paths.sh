#!/usr/bin/env bash
# Runs a compiler or linker with the source and build folders in its
# arguments made relative to the build folder (where Ninja runs it), so that
# the command lines clang and lld record in a PDB name no folder a tree was
# cloned into. The files are the same ones; only their names change. The
# host's search paths from the environment (which the clang driver would
# add, and record, though a cross build has no use for them) are left out.
#
# usage: relative-paths.sh SOURCE_DIR BUILD_DIR SOURCE_FROM_BUILD COMMAND [ARG...]
set -euo pipefail
src=$1 build=$2 src_rel=$3
shift 3
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
args=()
for arg in "$@"; do
    # The build folder first: it usually lies inside the source folder.
    case "$arg" in
        "$build") arg=. ;;
        *"$build") arg=${arg%"$build"}. ;;
    esac
    arg=${arg//"$build/"/}
    case "$arg" in
        "$src") arg=$src_rel ;;
        *"$src") arg=${arg%"$src"}$src_rel ;;
    esac
    arg=${arg//"$src/"/"$src_rel/"}
    args+=("$arg")
done
exec "${args[@]}"
