# Sourced by the tests that run the Windows program's real window under wine on Xvfb.
# Needs WINE, WINESERVER and WORK (a scratch folder) set; start_display and make_prefix first.

# start_display: a private Xvfb; sets DISPLAY. Ended by end_display.
start_display() {
    local fd_file="$WORK/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        if [ -s "$fd_file" ]; then break; fi
        sleep 0.1
    done
    DISPLAY=:$(head -n1 "$fd_file")
    export DISPLAY
}

end_display() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
}

# make_prefix DIR: a wine prefix with a sans-serif font (tests/win32/wineprefix.sh setup).
make_prefix() {
    WINEPREFIX=$1
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    sh "$(dirname "${BASH_SOURCE[0]}")/wineprefix.sh" setup "$WINEPREFIX" "$WINESERVER" "$WINE"
}

end_prefix() {
    if [ -n "${WINEPREFIX:-}" ]; then
        sh "$(dirname "${BASH_SOURCE[0]}")/wineprefix.sh" cleanup "$WINEPREFIX" "$WINESERVER" "$WINE"
    fi
}

# wait_window CAPTION SECONDS: prints the X window id of the visible window with that caption.
wait_window() {
    local caption=$1 seconds=$2 id i
    for i in $(seq $((seconds * 4))); do
        id=$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            printf '%s\n' "$id"
            return 0
        fi
        sleep 0.25
    done
    echo "no window \"$caption\" within ${seconds}s" >&2
    return 1
}

# screenshot WINDOW PNG: the window's picture; fails when it shows fewer than 16 colours (a blank
# or one-colour window).
screenshot() {
    local window=$1 png=$2 colours
    import -window "$window" "$png"
    colours=$(identify -format '%k' "$png")
    if [ "$colours" -lt 16 ]; then
        echo "the screenshot $png is blank ($colours colours)" >&2
        return 1
    fi
}

# keys WINDOW KEY...: keystrokes to the window, after focusing it.
keys() {
    local window=$1
    shift
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window"
    sleep 0.3
    xdotool key --clearmodifiers --delay 150 "$@"
}

# wait_exit PID SECONDS: waits for the process and returns its exit code (124 when it overran).
wait_exit() {
    local pid=$1 seconds=$2 i
    for i in $(seq $((seconds * 4))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            return $?
        fi
        sleep 0.25
    done
    kill "$pid" 2>/dev/null || true
    return 124
}
