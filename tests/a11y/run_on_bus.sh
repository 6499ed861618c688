#!/usr/bin/env bash
# Runs one of the accessibility scripts under Xvfb and a private D-Bus session bus (where the
# accessibility bus is started on demand): run_on_bus.sh SCRIPT ARGS...; the script gets a fresh
# work folder as its last argument, removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM
cd "$here"
# QTS_SCREEN sets the screen's size (a test of window placement).
xvfb-run -a -s "-screen 0 ${QTS_SCREEN:-1600x1200}x24" \
    dbus-run-session -- /usr/bin/python3 "$here/$script" "$@" "$work"
