#!/usr/bin/python3
"""The plot window on a real X server with a window manager (openbox): the main window centred
on the screen, as window managers often put it, then Plot opened. The plot window must lie
inside the screen and leave the live outputs clear. Run by run_on_bus.sh inside Xvfb (its size
from QTS_SCREEN) and a private D-Bus session."""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_util import Failure, MAIN_TITLE, app_of, by_id, find, press, showing, wait_for, \
    windows

EXE, WORKDIR = sys.argv[1], sys.argv[-1]


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def intersects(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def window_of(app, title):
    return next((w for w in windows(app) if w is not None and w.name == title and showing(w)),
                None)


def frame_of(title):
    """The window's outer rectangle as the window manager has it."""
    for line in subprocess.run(["wmctrl", "-lG"], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        parts = line.split(None, 7)
        if len(parts) == 8 and parts[7] == title:
            return tuple(int(v) for v in parts[2:6])
    return None


def main():
    with open(os.path.join(WORKDIR, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  2 \r\nPort Address =  0 \r\nFactory =  0 \r\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    screen = tuple(int(v) for v in os.environ.get("QTS_SCREEN", "1600x1200").split("x"))
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    pyatspi.Registry.getDesktop(0).childCount
    proc = None
    try:
        wait_for("the window manager", lambda: subprocess.run(
            ["wmctrl", "-m"], capture_output=True).returncode == 0, 20)
        proc = subprocess.Popen([EXE, "--simulate", "--sim-noise", "off"], cwd=WORKDIR, env=env)
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main_win = wait_for("the main window", lambda: window_of(app, MAIN_TITLE), 30)
        frame = wait_for("the main window's frame", lambda: frame_of(MAIN_TITLE), 10)
        x = (screen[0] - frame[2]) // 2
        y = (screen[1] - frame[3]) // 2
        subprocess.run(["wmctrl", "-r", MAIN_TITLE, "-e", "0,%d,%d,-1,-1" % (x, y)], check=True)
        wait_for("the main window centred", lambda: abs(frame_of(MAIN_TITLE)[0] - x) < 40, 10)
        outputs = extents(wait_for("the outputs", lambda: by_id(main_win, "frameDataReg")))
        plot_item = wait_for("Plot menu item", lambda: find(
            main_win, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM
            and a.name == "Plot"))
        press(plot_item)
        plot = wait_for("the plot window", lambda: window_of(app, "Plot"), 20)
        time.sleep(1.0)  # placed and laid out
        at = extents(plot)
        print("screen %s, main %s, outputs %s, plot %s" % (screen, frame_of(MAIN_TITLE), outputs,
                                                           at), flush=True)
        if at[0] < 0 or at[1] < 0 or at[0] + at[2] > screen[0] or at[1] + at[3] > screen[1]:
            raise Failure("the plot window %s runs off the screen %s" % (at, screen))
        if intersects(at, outputs):
            raise Failure("the plot window %s covers the outputs %s" % (at, outputs))
        print("1 passed, 0 failed", flush=True)
    except Failure as e:
        print("FAIL:", e, flush=True)
        sys.exit(1)
    finally:
        for p in (proc, wm):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()


main()
