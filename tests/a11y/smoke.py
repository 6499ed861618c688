#!/usr/bin/python3
"""Drives the program through the accessibility bus, as desktop GUI tests do: finds the main
window, dismisses the start-up messages, picks the simulated USB card through the menu and the
selection window, presses Read, checks the output boxes, exits through the menu and checks the
settings file. Run by run_on_bus.sh inside Xvfb and a private D-Bus session."""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_util import APP_TITLE, MAIN_TITLE, Failure, app_of, by_id, dump, find, press, \
    text_of, windows
from atspi_util import wait_for as wait_until

EXE, WORKDIR = sys.argv[1], sys.argv[2]

DEADLINE = time.monotonic() + 90


APP = None


def fail(msg):
    print("FAIL:", msg, flush=True)
    if APP is not None:
        print("What the accessibility bus shows of the program:", flush=True)
        dump(APP)
    sys.exit(1)


def wait_for(what, fn, timeout=30.0):
    try:
        return wait_until(what, fn, max(0.0, min(timeout, DEADLINE - time.monotonic())))
    except Failure as e:
        fail(str(e))


def dismiss_message(app, expected):
    def box():
        for w in windows(app):
            if w is None or w.name != APP_TITLE:
                continue
            label = find(w, lambda x: x is not None and x.getRole() == pyatspi.ROLE_LABEL
                         and expected in (x.name or ""))
            if label:
                return w
        return None
    w = wait_for('message "%s"' % expected, box)
    ok = find(w, lambda x: x is not None and x.getRole() == pyatspi.ROLE_PUSH_BUTTON
              and x.name in ("OK", "&OK"))
    if not ok:
        fail("no OK button on message " + expected)
    press(ok)
    wait_for("message to close", lambda: w not in windows(app) or not w.getState().contains(pyatspi.STATE_SHOWING), 10)


def main():
    cfg = os.path.join(WORKDIR, "Qts48517.cfg")
    if os.path.exists(cfg):
        os.remove(cfg)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    # Touching the desktop first starts the accessibility registry, so the program finds it and
    # registers itself when it starts.
    pyatspi.Registry.getDesktop(0).childCount
    proc = subprocess.Popen([EXE, "--simulate", "--sim-noise", "off"], cwd=WORKDIR, env=env)
    try:
        global APP
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        APP = app
        dismiss_message(app, "Please select an interface before taking data")
        dismiss_message(app, "Power Supply Voltage < 2V")
        main_win = wait_for("the main window", lambda: next(
            (w for w in windows(app) if w is not None and w.name == MAIN_TITLE), None))

        # Menu items are actions, not widgets: they are found by their captions.
        def menu_item(caption):
            return find(main_win, lambda x: x is not None and x.getRole() == pyatspi.ROLE_MENU_ITEM
                        and x.name == caption)
        wait_for("Interface menu", lambda: menu_item("Interface"))
        press(wait_for("Usb menu item", lambda: menu_item("Usb")))

        select = wait_for("the card selection window", lambda: next(
            (w for w in windows(app) if w is not None and w.name == "USB SPI Card Selection"), None))
        ok = wait_for("its OK button", lambda: by_id(select, "cmdOK") or find(
            select, lambda x: x is not None and x.getRole() == pyatspi.ROLE_PUSH_BUTTON and x.name == "OK"))
        press(ok)

        read = wait_for("Read button", lambda: by_id(main_win, "cmdReadData"))
        press(read)

        def supply_reads():
            box = by_id(main_win, "txtReadReg_1")
            value = text_of(box) if box else ""
            return value if value.startswith("3.3") else None
        supply = wait_for("SUPPLY_OUT to show the simulated 3.3 V", supply_reads, 20)
        temp = text_of(by_id(main_win, "txtReadReg_5"))
        xincl = text_of(by_id(main_win, "txtReadReg_6"))
        print("supply", supply, "temp", temp, "xincl", xincl, flush=True)
        if not temp.startswith(("24.", "25.")):
            fail("TEMP_OUT shows %r" % temp)
        if not xincl.startswith("12.5"):
            fail("XINCL_OUT shows %r" % xincl)

        exit_item = wait_for("Exit menu", lambda: menu_item("Exit"))
        press(exit_item)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Exit")
        with open(cfg, "rb") as f:
            content = f.read()
        expected = b"Interface =  2 \r\nPort Address =  0 \r\nFactory =  0 \r\n"
        if content != expected:
            fail("settings file holds %r" % content)
        print("1 passed, 0 failed", flush=True)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
