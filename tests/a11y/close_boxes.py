#!/usr/bin/python3
"""Every window the menus open, opened through its menu item's accessibility action (as a screen
reader opens it), closes with its close box: the window system's WM_DELETE_WINDOW request, sent
to the window as a window manager sends it. After the card selection window closes, Usb is
checked: what its OK does ran. Run by run_on_bus.sh inside Xvfb and a private D-Bus session:
close_boxes.py EXE [PROGRAM ARGS...] WORKDIR."""
import os
import subprocess
import sys
import time

import pyatspi
from Xlib import X, Xatom, display, protocol

from atspi_util import Failure, MAIN_TITLE, app_of, dump, find, press, showing, wait_for, \
    windows

EXE, WORKDIR = sys.argv[1], sys.argv[-1]


class CloseBox:
    """Asks a top-level window to close, as its close box does: a WM_DELETE_WINDOW message."""

    def __init__(self):
        self.d = display.Display()
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.delete = self.d.intern_atom("WM_DELETE_WINDOW")
        self.net_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")

    def _title(self, w):
        prop = w.get_full_property(self.net_name, self.utf8)
        if prop is not None:
            return prop.value.decode("utf-8", "replace")
        name = w.get_wm_name()
        return name if isinstance(name, str) else None

    def _windows(self, w):
        for child in w.query_tree().children:
            yield child
            yield from self._windows(child)

    def window_titled(self, title):
        for w in self._windows(self.d.screen().root):
            try:
                attrs = w.get_attributes()
                if attrs.map_state == X.IsViewable and self._title(w) == title:
                    return w
            except Exception:  # gone meanwhile
                continue
        return None

    def click(self, title):
        w = wait_for("the X window " + title, lambda: self.window_titled(title), 10)
        event = protocol.event.ClientMessage(
            window=w, client_type=self.protocols, data=(32, [self.delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=0)
        self.d.flush()


def menu_item(main_win, caption):
    return find(main_win, lambda x: x is not None and x.getRole() == pyatspi.ROLE_MENU_ITEM
                and x.name == caption)


def window_of(app, title):
    return next((w for w in windows(app) if w is not None and w.name == title and showing(w)),
                None)


def check_closes(app, main_win, close_box, caption, title):
    press(wait_for(caption + " menu item", lambda: menu_item(main_win, caption)))
    wait_for("the window " + title, lambda: window_of(app, title), 15)
    time.sleep(0.5)  # the window's own first activation is over
    close_box.click(title)
    try:
        wait_for("the window %s to close" % title, lambda: window_of(app, title) is None, 10)
    except Failure:
        raise Failure("%s, opened through the accessibility action of %s, stays open after its "
                      "close box" % (title, caption))
    # The main window answers again: the next window can be opened.
    wait_for("the main window", lambda: showing(main_win), 10)
    print("closed %s (from %s)" % (title, caption), flush=True)


def checked(item):
    return item.getState().contains(pyatspi.STATE_CHECKED)


def main():
    # The simulated parallel port as the interface, so that the card selection's close box
    # changing it to the card shows.
    with open(os.path.join(WORKDIR, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  1 \r\nPort Address =  888 \r\nFactory =  0 \r\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    # Touching the desktop first starts the accessibility registry, so the program finds it.
    pyatspi.Registry.getDesktop(0).childCount
    # Further arguments go to the program: --start-loop has the read loop serve the window
    # between its passes while the windows open and close.
    proc = subprocess.Popen([EXE, "--simulate", "--sim-motion"] + sys.argv[2:-1], cwd=WORKDIR,
                            env=env)
    app = None
    try:
        close_box = CloseBox()
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main_win = wait_for("the main window", lambda: window_of(app, MAIN_TITLE), 30)
        usb = wait_for("Usb menu item", lambda: menu_item(main_win, "Usb"))
        if checked(usb):
            raise Failure("Usb is checked before the card was chosen")
        # The card selection first: its close box is its OK, which selects the card it found.
        check_closes(app, main_win, close_box, "Usb", "USB SPI Card Selection")
        wait_for("Usb to be checked", lambda: checked(menu_item(main_win, "Usb")), 10)
        for caption, title in [("Parallel", "Parallel Port Setup"),
                               ("Usb", "USB SPI Card Selection"), ("Alarms", "Alarms"),
                               ("Calibration", "Calibration Registers"),
                               ("GPIO/MSC", "GPIO & Misc Ctrl"),
                               ("Registers", "Register Information"), ("Plot", "Plot")]:
            check_closes(app, main_win, close_box, caption, title)
        print("1 passed, 0 failed", flush=True)
    except Failure as e:
        print("FAIL:", e, flush=True)
        if app is not None:
            dump(app, depth=2)
        sys.exit(1)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
