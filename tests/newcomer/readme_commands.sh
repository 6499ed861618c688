#!/usr/bin/env bash
# A newcomer's first steps: clones the repository's committed state into a fresh folder and runs
# the README's commands there, in order and as written (each must appear verbatim in the
# README's indented blocks): scripts/run builds the program, the tool and the module and says
# where; `source scripts/env` puts them on PATH and PYTHONPATH; the tool's and the module's
# first commands and the notebook run, the notebook also from another folder.
# readme_commands.sh [REPOSITORY] (default: the one this script is in).
set -euo pipefail
repo=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet "$repo" "$work/clone"
cd "$work/clone"

commands=(
    'scripts/run --help'
    'source scripts/env     # the tool on PATH, the module on PYTHONPATH (absolute paths)'
    'qts48517-cli --simulate read SUPPLY_OUT XINCL_OUT     # scaled value, flags, raw word'
    "/usr/bin/python3 -c \"import qts48517; d = qts48517.open(simulate=True); d.write('AVG_CNT', 4); print(d.stream(100)['XINCL_OUT'].mean())\""
    'jupyter-nbconvert --to html --execute examples/evaluate.ipynb --output-dir build'
)
for command in "${commands[@]}"; do
    # `scripts/run --help` is named in the text, the others stand in the indented blocks.
    if ! grep -qF -- "$command" README.md; then
        echo "README.md no longer has the command: $command" >&2
        exit 1
    fi
done

# The program's window is not wanted here: --help prints the options and ends.
export QT_QPA_PLATFORM=offscreen
say() { printf '\n$ %s\n' "$1"; }
say "${commands[0]}"
out=$(${commands[0]})
printf '%s\n' "$out"
grep -q -- '--simulate' <<<"$out"
for built in build/src/app/qts48517-eval build/src/cli/qts48517-cli; do
    [ -x "$built" ] || { echo "scripts/run did not build $built" >&2; exit 1; }
    grep -qF "$PWD/$built" <<<"$out" || { echo "scripts/run did not say where $built is" >&2; exit 1; }
done
ls build/python/qts48517/_qts48517*.so >/dev/null
grep -q 'module .*_qts48517' <<<"$out"
if find build/tests -type f -perm -u+x -name 'tst_*' 2>/dev/null | grep -q .; then
    echo "scripts/run built the tests" >&2
    exit 1
fi

for command in "${commands[@]:1}"; do
    say "$command"
    eval "$command"
done
[ -s build/evaluate.html ]

# The notebook from another folder: the module is found through the absolute PYTHONPATH.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && jupyter-nbconvert --to html --execute \
    "$work/clone/examples/evaluate.ipynb" --output-dir "$work/elsewhere")
[ -s "$work/elsewhere/evaluate.html" ]
echo "The README's commands ran as written in a fresh clone."
