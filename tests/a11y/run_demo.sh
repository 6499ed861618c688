#!/usr/bin/env bash
# Prepares a fresh demonstration folder the way scripts/run does and checks, under Xvfb and a
# private D-Bus session, that the program started there shows live readings without a message.
set -euo pipefail
exe=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/demo.sh"
demo=$(prepare_demo_folder "$work" "$exe")
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM
cd "$here"
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
    dbus-run-session -- /usr/bin/python3 "$here/demo_check.py" "$demo"
