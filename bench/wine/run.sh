#!/usr/bin/env bash
# bench/wine/run.sh BUILD QT_BIN: in a win-cross-qt build folder, under wine with the offscreen
# platform: the program's start-up (to its main window, bench_wine_startup) against a trivial Qt
# program (bench_wine_trivial), median of 7 runs each, goal ratio <= 1.3 once the calibration and
# the waits the program must make are set aside; and the tool's read
# pass (log --interval 0) against the rate its register waits allow, goal >= 0.95.
set -euo pipefail
build=$(cd "$1" && pwd)
qt_bin=$2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEPATH="Z:$qt_bin"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../../tests/win32/wineprefix.sh" setup "$WINEPREFIX" "$wineserver" "$wine"
trap 'sh "$here/../../tests/win32/wineprefix.sh" cleanup "$WINEPREFIX" "$wineserver" "$wine"; rm -rf "$work"' EXIT
cd "$work"
printf 'Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n' >Qts48517.cfg

# Both start-ups are timed from the launch of wine to the moment the program reports its main
# window ready (painted, and for the program with the first read-back's values in it); the exit
# is no part of a start-up. The executables run stripped, as the release ships them.
strip_copy() { x86_64-w64-mingw32-strip -o "$work/$(basename "$1")" "$1"; echo "$work/$(basename "$1")"; }
program_exe=$(strip_copy "$build/bench/wine/bench_wine_startup.exe")
trivial_exe=$(strip_copy "$build/bench/wine/bench_wine_trivial.exe")

# startups EXE: one line per run of 7: seconds to ready, calibration seconds, waited seconds.
startups() {
    local exe=$1 i start
    for i in 1 2 3 4 5 6 7; do
        start=$(date +%s.%N)
        "$wine" "$exe" 2>/dev/null | tr -d '\r' | awk -v start="$start" '
            $1 == "ready" { ready = $2 - start } $1 == "calibration" { c = $2 }
            $1 == "waited" { w = $2 }
            END { if (ready == "") exit 1; printf "%.4f %.4f %.4f\n", ready, c + 0, w + 0 }'
    done
}
median() { sort -n | sed -n 4p; }
program_runs=$(startups "$program_exe")
trivial=$(startups "$trivial_exe" | awk '{ print $1 }' | median)
program=$(echo "$program_runs" | awk '{ print $1 }' | median)
calibration=$(echo "$program_runs" | awk '{ print $2 }' | median)
waited=$(echo "$program_runs" | awk '{ print $3 }' | median)
# The same runs less the waits each made: the start-up's own cost.
own=$(echo "$program_runs" | awk '{ print $1 - $2 - $3 }' | median)

"$wine" "$build/src/cli/qts48517-cli.exe" --simulate log --interval 0 --duration 3 \
    --output log.csv >/dev/null 2>&1
records=$(($(wc -l <log.csv) - 7)) # the header has seven lines
rate=$(echo "$records / 3" | bc -l)
allowed=$(echo "1 / (9 * 0.0001)" | bc -l) # nine reads a record, each with its 0.1 ms wait

printf '%-52s %10s %10s %8s %s\n' measure value reference ratio goal
printf '%-52s %8.3f s %8.3f s %8.2f %s\n' "start-up to the main window (wine, offscreen)" \
    "$program" "$trivial" "$(echo "$program / $trivial" | bc -l)" "(calibration ${calibration} s, waits ${waited} s)"
printf '%-52s %8.3f s %8.3f s %8.2f %s\n' "the same less its calibration and waits" \
    "$own" "$trivial" "$(echo "$own / $trivial" | bc -l)" "<= 1.3"
printf '%-52s %7.0f /s %7.0f /s %8.3f %s\n' "tool log --interval 0 records vs register waits" \
    "$rate" "$allowed" "$(echo "$rate / $allowed" | bc -l)" ">= 0.95"
