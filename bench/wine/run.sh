#!/usr/bin/env bash
# bench/wine/run.sh BUILD QT_BIN: in a win-cross-qt build folder, under wine with the offscreen
# platform: the program's start-up (to its main window, bench_wine_startup) against a trivial Qt
# program (bench_wine_trivial), median of 7 runs each, goal ratio <= 1.3; and the tool's read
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

# median_seconds EXE: the median wall time of 7 runs; the program's delay calibration (its own
# report) goes to calibration.txt.
median_seconds() {
    local exe=$1 i start end
    : >calibration.txt
    for i in 1 2 3 4 5 6 7; do
        start=$(date +%s.%N)
        "$wine" "$exe" 2>/dev/null | tr -d '\r' | sed -n 's/^calibration //p' >>calibration.txt
        end=$(date +%s.%N)
        echo "$end - $start" | bc
    done | sort -n | sed -n 4p
}
program=$(median_seconds "$build/bench/wine/bench_wine_startup.exe")
calibration=$(sort -n calibration.txt | sed -n 4p)
trivial=$(median_seconds "$build/bench/wine/bench_wine_trivial.exe")

"$wine" "$build/src/cli/qts48517-cli.exe" --simulate log --interval 0 --duration 3 \
    --output log.csv >/dev/null 2>&1
records=$(($(wc -l <log.csv) - 7)) # the header has seven lines
rate=$(echo "$records / 3" | bc -l)
allowed=$(echo "1 / (9 * 0.0001)" | bc -l) # nine reads a record, each with its 0.1 ms wait

printf '%-52s %10s %10s %8s %s\n' measure value reference ratio goal
printf '%-52s %8.3f s %8.3f s %8.2f %s\n' "start-up to the main window (wine, offscreen)" \
    "$program" "$trivial" "$(echo "$program / $trivial" | bc -l)" "<= 1.3"
printf '%-52s %8.3f s %8.3f s %8.2f %s\n' "the same without its delay calibration" \
    "$(echo "$program - $calibration" | bc -l)" "$trivial" \
    "$(echo "($program - $calibration) / $trivial" | bc -l)" "(calibration ${calibration} s)"
printf '%-52s %7.0f /s %7.0f /s %8.3f %s\n' "tool log --interval 0 records vs register waits" \
    "$rate" "$allowed" "$(echo "$rate / $allowed" | bc -l)" ">= 0.95"
