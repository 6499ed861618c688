#!/bin/sh
# wineprefix.sh setup|cleanup PREFIX WINESERVER WINE [VERSION...]
# setup: starts a persistent wineserver for PREFIX, creates the prefix and tells wine which
# Windows version to report to each program tst_osinfo_VERSION.exe. cleanup: ends that server
# and with it every wine process of the prefix. Wine's own output goes to /dev/null: a wine
# process holding ctest's pipes would keep ctest waiting after the test.
set -eu
action=$1 prefix=$2 wineserver=$3 wine=$4
shift 4
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
setup)
    mkdir -p "$prefix"
    "$wineserver" -p </dev/null >/dev/null 2>&1
    timeout 240 "$wine" wineboot -i </dev/null >/dev/null 2>&1
    # A sans-serif face for the windows: wine as Debian ships it has none, and Qt's default
    # (the system's message font) would fall back to a serif. DejaVu from fonts-dejavu-core
    # goes into the prefix's fonts folder and stands in for the faces Windows programs ask for.
    fonts="$prefix/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    for face in DejaVuSans DejaVuSans-Bold DejaVuSansMono; do
        if [ -f "/usr/share/fonts/truetype/dejavu/$face.ttf" ]; then
            cp "/usr/share/fonts/truetype/dejavu/$face.ttf" "$fonts/"
        fi
    done
    reg="$prefix/qts-fonts.reg"
    {
        printf 'REGEDIT4\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
        for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "MS Sans Serif" "Segoe UI" "Arial"; do
            printf '"%s"="DejaVu Sans"\r\n' "$face"
        done
    } >"$reg"
    timeout 60 "$wine" regedit /S "$reg" </dev/null >/dev/null 2>&1
    for version in "$@"; do
        timeout 60 "$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\tst_osinfo_$version.exe" \
            /v Version /d "$version" /f </dev/null >/dev/null 2>&1
    done
    ;;
cleanup)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    # -k returns at once; wait until the server has gone so nothing outlives the tests.
    timeout 30 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 setup|cleanup PREFIX WINESERVER WINE [VERSION...]" >&2
    exit 2
    ;;
esac
