#!/usr/bin/python3
"""Requests over the accessibility bus while the program runs a long action: a STOP found and
pressed during a read loop at loop delay 1000 ends the loop within a few slices, and a text box
can be found and read while the sleep countdown runs. Run by run_on_bus.sh inside Xvfb and a
private D-Bus session. The bounds are generous (a slice is 0.1 s, a countdown step 0.55 s), so a slow
machine passes; a program that serves the bus only between long waits does not."""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_util import Failure, MAIN_TITLE, app_of, by_id, dump, press, text_of, wait_for, \
    windows

EXE, WORKDIR = sys.argv[1], sys.argv[2]

STOP_BOUND_S = 10.0      # a loop pass at delay 1000 has ten 0.1 s slices
SLEEP_COUNTS = 30        # a countdown of 30 x 0.55 s = 16.5 s
READ_BOUND_S = 5.0       # a walk over the window takes hundreds of requests


def set_text(acc, text):
    acc.queryEditableText().setTextContents(text)


def check_stop_during_loop(main_win):
    loop_button = wait_for("the loop button", lambda: by_id(main_win, "cmdReadLoop"))
    delay = wait_for("the loop delay box", lambda: by_id(main_win, "txtLoopDelay"))
    count_box = wait_for("the supply box", lambda: by_id(main_win, "txtReadReg_1"))
    set_text(delay, "1000")
    wait_for("the loop delay 1000", lambda: text_of(delay) == "1000", 10)
    press(loop_button)
    wait_for("the loop to run", lambda: loop_button.name == "STOP", 10)
    time.sleep(2.5)  # well inside the passes' slices
    # A user of a screen reader finds the button while the loop runs: a walk over the window,
    # one request after the other.
    started = time.monotonic()
    loop_button = by_id(main_win, "cmdReadLoop")
    print("found the STOP button in %.2f s" % (time.monotonic() - started), flush=True)
    press(loop_button)
    wait_for("the loop to stop", lambda: loop_button.name == "Start", STOP_BOUND_S)
    took = time.monotonic() - started
    print("STOP acted after %.2f s" % took, flush=True)
    if took > STOP_BOUND_S:
        raise Failure("STOP found and pressed over the bus acted after %.1f s" % took)
    # The window still answers: the box keeps its reading.
    if not text_of(count_box).startswith("3.3"):
        raise Failure("SUPPLY_OUT shows %r after the loop" % text_of(count_box))


def check_read_during_sleep(main_win):
    bar = wait_for("the sleep bar", lambda: by_id(main_win, "hscSleep"))
    set_button = wait_for("the sleep Set button", lambda: by_id(main_win, "cmdSleep"))
    count = wait_for("the sleep count box", lambda: by_id(main_win, "txtSlpCnt"))
    bar.queryValue().currentValue = SLEEP_COUNTS
    wait_for("the sleep count box to follow", lambda: text_of(count) == str(SLEEP_COUNTS), 10)
    press(set_button)
    wait_for("the countdown to start",
             lambda: int(text_of(count) or SLEEP_COUNTS) < SLEEP_COUNTS - 1, 10)
    for _ in range(3):
        started = time.monotonic()
        shown = int(text_of(by_id(main_win, "txtSlpCnt")))  # found afresh: a walk
        took = time.monotonic() - started
        print("read %d during the countdown in %.2f s" % (shown, took), flush=True)
        if took > READ_BOUND_S:
            raise Failure("reading a box took %.1f s during the countdown" % took)
        if shown <= 0:
            raise Failure("the countdown had ended before the box was read")
        time.sleep(0.3)
    wait_for("the countdown to end", lambda: text_of(count) == "0", SLEEP_COUNTS * 0.55 + 20)


def main():
    with open(os.path.join(WORKDIR, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  2 \r\nPort Address =  0 \r\nFactory =  0 \r\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    # Touching the desktop first starts the accessibility registry, so the program finds it.
    pyatspi.Registry.getDesktop(0).childCount
    proc = subprocess.Popen([EXE, "--simulate", "--sim-noise", "off"], cwd=WORKDIR, env=env)
    app = None
    try:
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main_win = wait_for("the main window", lambda: next(
            (w for w in windows(app) if w is not None and w.name == MAIN_TITLE), None), 30)
        supply = wait_for("the supply box", lambda: by_id(main_win, "txtReadReg_1"))
        wait_for("the first reading", lambda: text_of(supply).startswith("3.3"), 20)
        check_stop_during_loop(main_win)
        check_read_during_sleep(main_win)
        print("2 passed, 0 failed", flush=True)
    except Failure as e:
        print("FAIL:", e, flush=True)
        if app is not None:
            dump(app)
        sys.exit(1)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
