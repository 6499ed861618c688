#!/usr/bin/python3
"""The first run of scripts/run: in the folder it prepares, the program starts on the simulated
card, runs the read loop and shows live readings with no message box to dismiss. Run by
run_demo.sh inside Xvfb and a private D-Bus session."""
import os
import subprocess
import sys
import pyatspi

from atspi_util import Failure, MAIN_TITLE, app_of, by_id, dump, message_boxes, text_of, \
    wait_for, windows

DEMO = sys.argv[1]


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    pyatspi.Registry.getDesktop(0).childCount  # starts the accessibility registry
    proc = subprocess.Popen(["./qts48517-eval", "--simulate", "--sim-motion", "--start-loop"], cwd=DEMO, env=env)
    app = None
    try:
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)

        def no_message_box():
            boxes = message_boxes(app)
            if boxes:
                raise Failure("a message box came up: %r" % boxes)

        def main_window():
            no_message_box()
            return next((w for w in windows(app) if w is not None and w.name == MAIN_TITLE), None)
        main_win = wait_for("the main window", main_window, 60)

        seen = {}

        def reading(box_id):
            box = by_id(main_win, box_id)
            return text_of(box) if box else ""

        def live():
            no_message_box()
            supply = reading("txtReadReg_1")
            if supply.startswith("3.3"):
                seen["supply"] = supply
                return True
            return None
        wait_for("SUPPLY_OUT to show the simulated 3.3 V", live, 40)
        wait_for("the read loop to run", lambda: no_message_box() or
                 text_of(by_id(main_win, "lblLoopState")) == "Running", 20)
        # The board turns, so the rotation keeps changing while the loop runs.
        rotations = set()

        def rotation_moves():
            no_message_box()
            rotations.add(reading("txtReadReg_8"))
            return len(rotations) >= 3
        wait_for("ROT_OUT to follow the turning board", rotation_moves, 20)
        print("supply", seen["supply"], "rotations", sorted(rotations), flush=True)
        print("1 passed, 0 failed", flush=True)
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
