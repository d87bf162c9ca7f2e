# Sourced by the test scripts that need a Wine prefix of their own: one
# throwaway prefix at a time in $prefix, with one persistent wineserver, no
# display and no debugger (a crash then fails at once). A script whose
# programs open windows sets QZ_PREFIX_DISPLAY to a display (Wine's desktop
# binds to the display it boots with).
prefix=""

# qz_prefix_start win32|win64 NAME: a fresh prefix; fails when wineboot does,
# twice: on this shared machine a wineboot among many starting at once has
# failed within a second (once in several runs) and passed in a fresh prefix.
qz_prefix_start() {
    local attempt
    for attempt in 1 2; do
        prefix=$(mktemp -d "/tmp/qz-$2-prefix.XXXXXX")
        export WINEPREFIX="$prefix" WINEARCH=$1 WINEDEBUG=-all
        export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
        unset DISPLAY
        if [ -n "${QZ_PREFIX_DISPLAY:-}" ]; then export DISPLAY=$QZ_PREFIX_DISPLAY; fi
        wineserver -p </dev/null >/dev/null 2>&1 || true
        if wineboot -i >/dev/null 2>&1; then
            return 0
        fi
        echo "wineboot failed in $prefix (attempt $attempt)" >&2
        qz_prefix_stop
    done
    return 1
}

# Stops the prefix's wineserver and removes it; harmless when there is none.
qz_prefix_stop() {
    if [ -n "$prefix" ] && [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
        rm -rf "$prefix"
    fi
    prefix=""
}
