#!/usr/bin/env bash
# installer_test.sh SETUP WINE WINESERVER OUT: the Windows installer under wine, as a user meets
# it: installed silently (/S) into a fresh prefix; the program and its Start-menu entries are
# there; the installed program (its real window on Xvfb) reads the simulated sensor and logs
# into Documents\QTS48517; the installed tool reads; the silent uninstall leaves none of the
# installed files, folders, shortcuts or registry entries behind (the user's datalog stays).
set -euo pipefail
setup=$1
export WINE=$2 WINESERVER=$3
out=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/winewindow.sh"
WORK=$(mktemp -d)
trap 'end_prefix; end_display; rm -rf "$WORK"' EXIT
fail() { echo "installer test: $*" >&2; exit 1; }
mkdir -p "$out" "$WORK/home"
# Wine links the prefix's Documents to $HOME's: keep it inside the scratch folder.
export HOME=$WORK/home
start_display
make_prefix "$WORK/prefix"
drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/QTS48517 Eval"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/QTS48517 Eval"
cp "$setup" "$WORK/setup.exe"

# until PATH shows up, or gone: wine's launcher returns when the installer's process has ended,
# but the uninstaller runs from a copy of itself that it starts and leaves.
wait_for() {
    local what=$1 path=$2 i
    for i in $(seq 240); do
        if [ "$what" = present ] && [ -e "$path" ]; then return 0; fi
        if [ "$what" = gone ] && [ ! -e "$path" ]; then return 0; fi
        sleep 0.25
    done
    return 1
}

"$WINE" "$WORK/setup.exe" /S </dev/null >/dev/null 2>&1
wait_for present "$installed/Uninstall.exe" || fail "the installer wrote no uninstaller"
for f in qts48517-eval.exe qts48517-cli.exe Qt6Core.dll qt.conf plugins/platforms/qwindows.dll \
    licenses/NOTICE.txt Uninstall.exe; do
    [ -f "$installed/$f" ] || fail "$f was not installed"
done
for f in "QTS48517 Eval.lnk" "QTS48517 Eval (simulated sensor).lnk" \
    "Command line (qts48517-cli).lnk" "Uninstall QTS48517 Eval.lnk"; do
    [ -f "$menu/$f" ] || fail "no Start-menu entry $f"
done

# The tool reads the simulated part.
reading=$("$WINE" "$installed/qts48517-cli.exe" --simulate read XINCL_OUT 2>/dev/null | tr -d '\r')
echo "$reading" | grep -q '^XINCL_OUT *12\.500' || fail "the installed tool read: $reading"

# The installed program, started without the Qt prefix on any path, reads and logs.
# It reads its settings from the folder it is started in: the user's, set to the simulated card.
unset WINEPATH
mkdir -p "$WORK/user"
printf 'Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n' >"$WORK/user/Qts48517.cfg"
run_program_window "$WORK/user" "$installed/qts48517-eval.exe" "$out/installed"
log=$(find "$WORK/home" "$drive/users" -name Datalog_1.csv -path '*QTS48517*' 2>/dev/null | head -n1)
[ -n "$log" ] || fail "the installed program wrote no datalog into Documents\\QTS48517"
check_datalog "$log"
[ ! -e "$installed/Datalog_1.csv" ] || fail "the installed program logged into its own folder"

"$WINE" "$installed/Uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for gone "$installed" || true
[ ! -e "$installed" ] || fail "the uninstaller left $(cd "$installed" && find . | head -n5 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
for key in 'HKLM\Software\QTS48517 Eval' \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QTS48517 Eval'; do
    if "$WINE" reg query "$key" /reg:64 </dev/null >/dev/null 2>&1; then
        fail "the uninstaller left the registry key $key"
    fi
done
[ -f "$log" ] || fail "the uninstaller removed the user's datalog"
echo "installer test: installed, read, logged and uninstalled cleanly"
