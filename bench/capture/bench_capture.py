#!/usr/bin/python3
"""The capture of every new sample at the part's own rate, by the tool (log --new-only
--interval 0) and by the Python module (stream()), against what the part's register pauses
need: the CPU share of a core each takes, and the share of the part's samples each keeps.
Between two samples both sleep until just before the next is due; the nine 0.1 ms pauses of a
pass spin by design. Run by hand from the checkout, after a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/capture/bench_capture.py build/src/cli/qts48517-cli

Prints a table of ratios (goal: CPU within 1.5 x the pauses' share, at least 0.99 of the
samples kept); not a test."""
import os
import resource
import subprocess
import sys
import tempfile
import time

import qts48517

SECONDS = 10.0
PASS_PAUSES_S = 9 * 0.1e-3  # the eight outputs and STATUS, each followed by its pause


def part_period_s(tool):
    # The sample period as the tool's datalog header gives it ("Smpl Prd,5.005 mS").
    header = subprocess.run([tool, "--simulate", "log", "--count", "1"], check=True,
                            capture_output=True, text=True).stdout
    for line in header.splitlines():
        if line.startswith("Smpl Prd,"):
            return float(line.split(",")[1].split()[0]) / 1000.0
    raise SystemExit("no Smpl Prd line in the tool's datalog header")


def tool_capture(tool, period):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "capture.csv")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        subprocess.run([tool, "--simulate", "log", "--new-only", "--interval", "0", "--time",
                        "--duration", str(SECONDS), "--output", out],
                       check=True, capture_output=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        with open(out) as f:
            records = sum(1 for line in f if line[:1].isdigit())
    return cpu / wall, records / (SECONDS / period)


def module_capture(period):
    with qts48517.open(simulate=True) as d:
        cpu0, wall0 = time.process_time(), time.monotonic()
        records = d.stream(duration=SECONDS)
        cpu, wall = time.process_time() - cpu0, time.monotonic() - wall0
    return cpu / wall, len(records) / (SECONDS / period)


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/src/cli/qts48517-cli"
    period = part_period_s(tool)
    pauses = PASS_PAUSES_S / period
    print(f"part's sample period {period * 1000:.3f} ms; its register pauses need "
          f"{pauses:.1%} of a core per pass per sample")
    print(f"{'capture':<28}{'CPU share':>10}{'/ pauses':>10}{'kept':>8}   goal: / pauses <= 1.5, "
          f"kept >= 0.99")
    for name, (share, kept) in (("qts48517-cli log --new-only", tool_capture(tool, period)),
                                ("qts48517 stream()", module_capture(period))):
        print(f"{name:<28}{share:>10.1%}{share / pauses:>10.2f}{min(kept, 1.0):>8.3f}")


if __name__ == "__main__":
    main()
