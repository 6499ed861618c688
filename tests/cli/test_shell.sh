#!/bin/sh
# The tool as a shell script uses it: exit codes of the real executable.
tool=$1
fail=0
expect() {
    want=$1
    shift
    "$tool" "$@" >/dev/null 2>&1
    got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL: qts48517-cli $* exited $got, expected $want"
        fail=1
    fi
}
expect 0 --simulate read SUPPLY_OUT
expect 0 --simulate --sim-noise off log --count 2 --interval 0
expect 0 --version
expect 0 read --help
expect 2 --simulate read NO_SUCH
expect 2 --simulate write STATUS 1
expect 2
expect 1 --simulate --interface usb:Ezusb-1 read STATUS
expect 1 analyze /nonexistent/run.csv
expect 2 analyze /nonexistent/run.csv --channel NO_SUCH
expect 2 analyze /nonexistent/run.csv --taus sometimes

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
check() { # check WHAT GOT WANT
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: got $2, expected $3"
        fail=1
    fi
}
# Until the process sits in a system call that waits (an open of a FIFO), at most five seconds.
wait_blocked() {
    i=0
    while [ $i -lt 50 ]; do
        case "$(cat /proc/"$1"/wchan 2>/dev/null)" in *fifo*|*pipe*|*partner*) return ;; esac
        sleep 0.1
        i=$((i + 1))
    done
}

# Two logs onto one file: the second is refused with exit 1 and the first keeps its records.
"$tool" --simulate --sim-noise off log --interval 50 --output "$work/same.csv" 2>/dev/null &
first=$!
i=0
while [ ! -s "$work/same.csv" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
"$tool" --simulate log --count 1 --output "$work/same.csv" 2>"$work/second.err"
check "second log onto a file being written" $? 1
grep -q "another program is writing to this file" "$work/second.err" ||
    { echo "FAIL: the second log does not say why: $(cat "$work/second.err")"; fail=1; }
sleep 0.2
kill -INT $first
wait $first
check "log ended by one SIGINT" $? 0
check "headers in the shared file" "$(grep -c '^QTS 48517 Datalog File' "$work/same.csv")" 1
check "records numbered without a gap" \
    "$(awk -F, 'NR > 7 && $1 != NR - 7 { bad = 1 } END { print bad + 0 }' "$work/same.csv")" 0

# Signals while an open waits (a FIFO as the trace file): the first asks the step to stop,
# which cannot end a waiting open; the second ends the tool at once, 128 + the signal.
for signal in INT TERM; do
    rm -f "$work/trace"
    mkfifo "$work/trace"
    "$tool" --simulate --sim-trace "$work/trace" read STATUS >/dev/null 2>&1 &
    pid=$!
    wait_blocked $pid
    kill -$signal $pid
    sleep 0.3
    kill -0 $pid 2>/dev/null
    check "still waiting after the first SIG$signal" $? 0
    kill -$signal $pid
    wait $pid
    got=$?
    [ $signal = INT ] && want=130 || want=143
    check "exit after a second SIG$signal" $got $want
done

# A FIFO, a folder or a device as the settings file never makes the tool wait.
for kind in fifo folder device; do
    dir="$work/cfg-$kind"
    mkdir "$dir"
    case $kind in
        fifo) mkfifo "$dir/Qts48517.cfg" ;;
        folder) mkdir "$dir/Qts48517.cfg" ;;
        device) ln -s /dev/zero "$dir/Qts48517.cfg" ;;
    esac
    (cd "$dir" && timeout 20 "$tool" --simulate read STATUS >/dev/null 2>"$dir/err")
    check "read with a $kind as the settings file" $? 0
    grep -q "The settings file Qts48517.cfg cannot be used" "$dir/err" ||
        { echo "FAIL: no message for a $kind as the settings file"; fail=1; }
done
# Ctrl+C during a plan's step: the run stops, the results keep every step so far, the stopped
# one too; during a step command that hangs, the command is ended with it.
"$tool" --simulate plan --sweep x --positions 5 --settle 0.5 --capture 1 \
    --output "$work/plan.json" --datalog "$work/plan.csv" 2>/dev/null &
pid=$!
i=0
while [ "$( { wc -l <"$work/plan.csv"; } 2>/dev/null || echo 0)" -lt 400 ] && [ $i -lt 200 ]; do
    sleep 0.05
    i=$((i + 1))
done
kill -INT $pid
wait $pid
check "plan stopped by SIGINT" $? 1
grep -q '"end": "stopped"' "$work/plan.json" ||
    { echo "FAIL: the stopped step is not in the results"; fail=1; }
printf '{"command": {"run": "sleep 30", "timeout_s": 60},\n "steps": [{"x": 10}]}\n' \
    >"$work/hang.json"
"$tool" --simulate plan "$work/hang.json" --positioner command --output "$work/hang-results.json" \
    2>"$work/hang.err" &
pid=$!
sleep 1
kill -INT $pid
wait $pid
check "plan with a hanging command stopped by SIGINT" $? 1
grep -q 'step 1 of 1: the command "sleep 30" was ended by the stop request' "$work/hang.err" ||
    { echo "FAIL: the hanging command's stop is not named: $(cat "$work/hang.err")"; fail=1; }
exit $fail
