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

# keys WINDOW KEY...: keystrokes to the window, after focusing it (Xvfb has no window manager
# to activate it).
keys() {
    local window=$1
    shift
    xdotool windowfocus --sync "$window"
    sleep 0.3
    xdotool key --clearmodifiers --delay 150 "$@"
}

# click WINDOW X Y: a left click at a point of the window.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.5
}

MAIN_CAPTION="Orvane - QTS48517 Evaluation Software - Rev 1"

# run_program_window FOLDER EXE PNG_PREFIX [ARG...]: starts the program EXE in FOLDER on the
# simulated sensor with its loop running, turns logging on (Stop, "Log Data to File", Start:
# the buttons where the main window's layout puts them), lets it log, opens the plot, takes both
# windows' pictures (PNG_PREFIX-main.png, -plot.png, each not blank) and ends it through the
# menu (Alt+X). Fails unless the program exits with 0.
run_program_window() {
    local folder=$1 exe=$2 png=$3 pid main plot code
    shift 3
    (cd "$folder" && exec "$WINE" "$exe" --simulate --start-loop "$@") >"$WORK/program.log" 2>&1 &
    pid=$!
    main=$(wait_window "$MAIN_CAPTION" 120)
    sleep 2
    click "$main" 332 383 # STOP
    click "$main" 308 410 # Log Data to File
    click "$main" 332 383 # START
    sleep 3
    screenshot "$main" "$png-main.png"
    keys "$main" alt+o
    plot=$(wait_window "Plot" 60)
    sleep 2
    screenshot "$plot" "$png-plot.png"
    # Wine sends the keys to the window it counts as active, which a click makes it: the plot's
    # status line, closed with its File > Close (Ctrl+W), then an empty spot of the main window
    # below its left column.
    click "$plot" 600 740
    keys "$plot" ctrl+w
    sleep 1
    click "$main" 150 540
    keys "$main" alt+x
    code=0
    wait_exit "$pid" 120 || code=$?
    if [ "$code" -ne 0 ]; then
        echo "the program ended with code $code" >&2
        cat "$WORK/program.log" >&2
        return 1
    fi
}

# check_datalog FILE: a whole datalog: its header, then records that all end with a line end
# and carry as many fields as the first.
check_datalog() {
    local file=$1
    if [ ! -s "$file" ]; then
        echo "no datalog $file" >&2
        return 1
    fi
    if [ "$(tail -c1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "$file ends inside a record" >&2
        return 1
    fi
    head -n1 "$file" | grep -q 'Datalog File' || { echo "$file has no datalog header" >&2; return 1; }
    awk -F, '/^[0-9]+,/ { n++; if (!f) f = NF; else if (NF != f) bad++ }
             END { if (n < 10 || bad) { printf "%d records, %d torn\n", n, bad > "/dev/stderr"; exit 1 } }' "$file"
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
