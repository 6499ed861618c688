#!/usr/bin/env bash
# Runs long_actions.py with the program under Xvfb and a private D-Bus session bus (where the
# accessibility bus is started on demand).
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
    dbus-run-session -- /usr/bin/python3 "$here/long_actions.py" "$exe" "$work"
