#!/usr/bin/env bash
# window_smoke.sh EXE WINE WINESERVER QT_BIN OUT: the Windows program's real window under wine
# on Xvfb (the windows platform): a copy of EXE in a folder of its own, started on the simulated
# sensor with its loop running; it logs, opens the plot and ends through its menu with code 0,
# and the datalog it wrote is whole. The windows' pictures are left in OUT.
set -euo pipefail
exe=$1
export WINE=$2 WINESERVER=$3
qt_bin=$4
out=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/winewindow.sh"
WORK=$(mktemp -d)
trap 'end_prefix; end_display; rm -rf "$WORK"' EXIT
mkdir -p "$out" "$WORK/program"
start_display
make_prefix "$WORK/prefix"
cp "$exe" "$WORK/program/"
# The first run's settings as scripts/run makes them: the simulated USB card.
printf 'Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n' >"$WORK/program/Qts48517.cfg"
export WINEPATH="Z:$qt_bin"
run_program_window "$WORK/program" "$(basename "$exe")" "$out/window"
check_datalog "$WORK/program/Datalog_1.csv"
echo "window smoke: main window, plot and a whole datalog; pictures in $out"
