# Sourced by the test and demo scripts: a throwaway Wine prefix with one
# persistent wineserver, and a private Xvfb display. qz_wine_start sets up
# both and installs an exit trap that stops them and removes the prefix.
# QZ_WINEARCH picks the prefix: win32 (default) or win64, which also runs
# 32-bit programs.

qz_wine_stop() {
    if [ -n "${QZ_PREFIX:-}" ] && [ -d "$QZ_PREFIX" ]; then
        WINEPREFIX="$QZ_PREFIX" wineserver -k >/dev/null 2>&1 || true
        rm -rf "$QZ_PREFIX"
    fi
    if [ -n "${QZ_XVFB_PID:-}" ]; then
        kill "$QZ_XVFB_PID" >/dev/null 2>&1 || true
        wait "$QZ_XVFB_PID" 2>/dev/null || true
    fi
}

qz_wine_start() {
    trap qz_wine_stop EXIT
    export WINEDEBUG=-all
    # winedbg off: a crashing test then fails at once instead of hanging in the debugger.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
    QZ_PREFIX=$(mktemp -d /tmp/qz-wine.XXXXXX)
    export WINEPREFIX="$QZ_PREFIX"
    export WINEARCH=${QZ_WINEARCH:-win32}

    unset DISPLAY
    if [ -z "${QZ_NO_DISPLAY:-}" ]; then
        # Xvfb picks a free display itself and writes its number once it
        # listens: suites started at the same time never race for one.
        local numfile=$QZ_PREFIX.display i
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
        QZ_XVFB_PID=$!
        for i in $(seq 1 100); do
            [ -s "$numfile" ] && break
            kill -0 "$QZ_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s "$numfile" ]; then
            export DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
        else
            kill "$QZ_XVFB_PID" >/dev/null 2>&1 || true
            QZ_XVFB_PID=""
        fi
        rm -f "$numfile"
        [ -n "${DISPLAY:-}" ] || { echo "could not start Xvfb" >&2; return 1; }
    fi

    # A display the caller already has (the user's desktop): boot on it, so
    # that Wine's desktop gets a driver there.
    if [ -n "${QZ_DISPLAY:-}" ]; then export DISPLAY="$QZ_DISPLAY"; fi

    # The persistent server first, so every later Wine process shares it.
    # wineboot twice at most (see tests/wine-prefix.sh), in a fresh prefix
    # the second time.
    local attempt
    for attempt in 1 2; do
        wineserver -p </dev/null >/dev/null 2>&1 || true
        wineboot -i >/dev/null 2>&1 && break
        echo "wineboot failed in $QZ_PREFIX (attempt $attempt)" >&2
        wineserver -k >/dev/null 2>&1 || true
        rm -rf "$QZ_PREFIX"
        [ "$attempt" = 2 ] && return 1
        QZ_PREFIX=$(mktemp -d /tmp/qz-wine.XXXXXX)
        export WINEPREFIX="$QZ_PREFIX"
    done
    # Xvfb has no window manager; Wine's managed windows then wait about 2 s
    # on every hide. Unmanaged windows behave as on a desktop without delay.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
}
