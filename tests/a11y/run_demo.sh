#!/usr/bin/env bash
# Prepares a fresh demonstration folder the way scripts/run does and checks on the accessibility
# bus that the program started there shows live readings without a message.
set -euo pipefail
exe=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
source "$root/scripts/demo.sh"
demo=$(prepare_demo_folder "$build" "$exe")
"$here/run_on_bus.sh" demo_check.py "$demo"
