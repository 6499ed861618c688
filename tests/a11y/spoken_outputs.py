#!/usr/bin/python3
"""What a screen reader hears of the output boxes while the read loop runs: each box tells its
change at most about once a second (the loop sets it on every pass, far more often than a reader
takes in), and once the loop stops the last thing each box told is the value it shows. Run by
run_on_bus.sh inside Xvfb and a private D-Bus session: spoken_outputs.py EXE WORKDIR."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_util import Failure, MAIN_TITLE, app_of, by_id, press, text_of, wait_for, windows

EXE, WORKDIR = sys.argv[1], sys.argv[2]
BOXES = ["txtReadReg_%d" % i for i in range(1, 9)]
LISTEN_S = 6.0
MOVING = ("txtReadReg_2", "txtReadReg_3", "txtReadReg_6", "txtReadReg_7", "txtReadReg_8")


class Heard:
    """The text changes the reader is told, by the source's object path."""

    def __init__(self):
        self.counting = False
        self.count = {}
        self.last = {}

    def __call__(self, event):
        try:
            path = event.source.path
        except Exception:
            return
        if self.counting:
            self.count[path] = self.count.get(path, 0) + 1
        self.last[path] = event.any_data


def listen(seconds):
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()


def main():
    with open(os.path.join(WORKDIR, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1")
    pyatspi.Registry.getDesktop(0).childCount
    heard = Heard()
    pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert")
    proc = subprocess.Popen([EXE, "--simulate", "--sim-motion", "--start-loop"], cwd=WORKDIR,
                            env=env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main_win = wait_for("the main window", lambda: next(
            (w for w in windows(app) if w is not None and w.name == MAIN_TITLE), None), 30)
        boxes = {name: wait_for(name, lambda n=name: by_id(main_win, n)) for name in BOXES}
        paths = {name: box.path for name, box in boxes.items()}
        listen(1.0)  # the window's first showing is over
        heard.counting = True
        started = time.monotonic()
        listen(LISTEN_S)
        heard.counting = False
        elapsed = time.monotonic() - started
        for name in BOXES:
            told = heard.count.get(paths[name], 0)
            print("%s told %d changes in %.1f s" % (name, told, elapsed), flush=True)
            if told > elapsed * 2 + 2:
                raise Failure("%s told %d changes in %.1f s: more than a reader takes in"
                              % (name, told, elapsed))
        for name in MOVING:
            if heard.count.get(paths[name], 0) == 0:
                raise Failure("%s changed on the swaying board but told nothing" % name)
        press(wait_for("the Stop button", lambda: by_id(main_win, "cmdReadLoop")))
        wait_for("the loop to stop", lambda: text_of(
            by_id(main_win, "lblLoopState")) == "Stopped", 10)
        listen(2.5)  # the period's last changes are told
        for name in BOXES:
            shown = text_of(boxes[name])
            if heard.last.get(paths[name]) != shown and shown:
                raise Failure("%s shows %r but last told %r" % (name, shown,
                                                                heard.last.get(paths[name])))
        print("1 passed, 0 failed", flush=True)
    except Failure as e:
        print("FAIL:", e, flush=True)
        sys.exit(1)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
