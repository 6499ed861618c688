#!/usr/bin/python3
"""Every window the menus open, opened through its menu item's accessibility action (as a screen
reader opens it), closes with its close box: the window system's WM_DELETE_WINDOW request, sent
to the window as a window manager sends it. After the card selection window closes, Usb is
checked: what its OK does ran. Run by run_on_bus.sh inside Xvfb and a private D-Bus session:
close_boxes.py [--way WAY] EXE [PROGRAM ARGS...] WORKDIR.

The ways a window is opened and closed (--way):
  direct   the action through pyatspi (which gives up waiting for the reply after its own short
           timeout), the close request sent straight to the window;
  pending  the action called as a screen reader calls it, synchronously with D-Bus's default
           timeout; the window closed by the window manager (wmctrl -c) as soon as it is up,
           whether or not the reply has come; the reply must then be there and true;
  menu-open the item's menu opened through its menu bar entry's ShowMenu action, then the
           item's action on the item on screen, the close request sent straight to the window;
  keyboard the window opened from the menu bar by keys (Alt+I, then the item's mnemonic) and
           closed by the window manager on Alt+F4.
Except for the direct way, a window manager (openbox) runs and a stand-in screen reader
(screen_reader.py) follows the program's events meanwhile and is asked about every key first;
--slow-reader: it answers each key only after Qt has given up waiting (as a reader busy speaking
does), so the program gets every key late. --interface usb starts on the settings file scripts/run writes
first (the simulated card chosen, Usb checked from the start); parallel (the default) starts on
the parallel port, so that the card selection's OK checking Usb shows."""
import argparse
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib
from Xlib import X, Xatom, display, protocol

from atspi_util import Failure, MAIN_TITLE, app_of, dump, find, press, showing, wait_for, \
    windows

_parser = argparse.ArgumentParser()
_parser.add_argument("--way", choices=["direct", "pending", "keyboard", "menu-open"],
                     default="direct")
_parser.add_argument("--interface", choices=["parallel", "usb"], default="parallel")
_parser.add_argument("--slow-reader", action="store_true")
_args, _rest = _parser.parse_known_args()
WAY, INTERFACE, SLOW_READER = _args.way, _args.interface, _args.slow_reader
EXE, PROGRAM_ARGS, WORKDIR = _rest[0], _rest[1:-1], _rest[-1]
HERE = os.path.dirname(os.path.abspath(__file__))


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


def a11y_bus_address():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                          "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().strip("(),").strip("'")


def bus_name_of(address, pid):
    """The program's own connection to the accessibility bus."""
    for line in subprocess.run(["busctl", "--address=" + address, "list", "--no-legend"],
                               capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) > 1 and fields[0].startswith(":") and fields[1] == str(pid):
            return fields[0]
    raise Failure("the program is not on the accessibility bus")


class PendingAction:
    """The item's action called as a screen reader calls it: a synchronous D-Bus call with the
    default timeout, whose reply the caller waits for while the user goes on."""

    def __init__(self, item, address, pid):
        act = item.queryAction()
        names = [act.getName(i) for i in range(act.nActions)]
        index = next((names.index(n) for n in ("Press", "press", "Toggle", "toggle")
                      if n in names), 0)
        self.call = subprocess.Popen(
            ["gdbus", "call", "--address", address, "--dest", bus_name_of(address, pid),
             "--object-path", item.path, "--method", "org.a11y.atspi.Action.DoAction",
             str(index)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(self):
        """The call's own outcome: it must have been answered (true), not timed out. Called
        once the window has closed; the call may have been answered long before."""
        try:
            out, err = self.call.communicate(timeout=40)
        except subprocess.TimeoutExpired:
            self.call.kill()
            raise Failure("the accessibility action's call never returned")
        if self.call.returncode != 0 or "true" not in out:
            raise Failure("the accessibility action's call failed: %s%s" % (out, err))


class WindowManager:
    """openbox on the X server: it closes a window (wmctrl -c, Alt+F4) as a desktop does."""

    def __init__(self):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: subprocess.run(
            ["wmctrl", "-m"], capture_output=True).returncode == 0, 20)

    def close(self, title):
        subprocess.run(["wmctrl", "-c", title], check=True)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "100"] + list(keys), check=True)


# The keys to each item: the Interface menu's items after Alt+I, the menu bar's own by Alt.
MNEMONICS = {"Parallel": ("alt+i", "p"), "Usb": ("alt+i", "u"), "Alarms": ("alt+a",),
             "Calibration": ("alt+c",), "GPIO/MSC": ("alt+g",), "Registers": ("alt+r",),
             "Plot": ("alt+o",)}


# The menu holding an item that is not on the menu bar itself.
MENUS = {"Parallel": "Interface", "Usb": "Interface"}


def show_menu(item):
    act = item.queryAction()
    names = [act.getName(i) for i in range(act.nActions)]
    act.doAction(next((names.index(n) for n in ("ShowMenu", "Show Menu", "showMenu")
                       if n in names), 0))


class Way:
    """How a window is opened and its close box used (see --way)."""

    def __init__(self, way, close_box, wm, pid):
        self.way, self.close_box, self.wm, self.pid = way, close_box, wm, pid
        self.address = a11y_bus_address() if way == "pending" else None
        self.pending = None

    def open(self, main_win, caption):
        item = wait_for(caption + " menu item", lambda: menu_item(main_win, caption))
        if self.way == "menu-open":
            menu = MENUS.get(caption)
            if menu is not None:
                show_menu(wait_for(menu + " menu", lambda: menu_item(main_win, menu)))
                wait_for(caption + " on screen", lambda: showing(menu_item(main_win, caption)))
        if self.way in ("direct", "menu-open"):
            try:
                press(item)
            except GLib.GError as e:
                raise Failure("the action on %s was not answered (the window it opens runs "
                              "inside the request): %s" % (caption, e))
        elif self.way == "pending":
            self.pending = PendingAction(item, self.address, self.pid)
        else:
            subprocess.run(["xdotool", "search", "--name", MAIN_TITLE, "windowactivate",
                            "--sync"], check=True, capture_output=True)
            key(*MNEMONICS[caption])

    def close(self, title):
        if self.way in ("direct", "menu-open"):
            self.close_box.click(title)
        elif self.way == "pending":
            self.wm.close(title)
        else:
            subprocess.run(["xdotool", "search", "--name", "^%s$" % title, "windowactivate",
                            "--sync"], check=True, capture_output=True)
            key("alt+F4")

    def settle(self):
        if self.pending is not None:
            pending, self.pending = self.pending, None
            pending.finish()


def check_closes(app, main_win, way, caption, title):
    way.open(main_win, caption)
    wait_for("the window " + title, lambda: window_of(app, title), 15)
    time.sleep(0.5)  # the window's own first activation is over
    way.close(title)
    try:
        wait_for("the window %s to close" % title, lambda: window_of(app, title) is None, 10)
    except Failure:
        raise Failure("%s, opened from %s (the %s way), stays open after its close box"
                      % (title, caption, way.way))
    way.settle()
    # The main window answers again: the next window can be opened.
    wait_for("the main window", lambda: showing(main_win), 10)
    print("closed %s (from %s, %s)" % (title, caption, way.way), flush=True)


def checked(item):
    return item.getState().contains(pyatspi.STATE_CHECKED)


def main():
    # The simulated parallel port as the interface, so that the card selection's close box
    # changing it to the card shows; or the card, as scripts/run's first settings file has it.
    interface = b"1" if INTERFACE == "parallel" else b"2"
    with open(os.path.join(WORKDIR, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  %s \r\nPort Address =  888 \r\nFactory =  0 \r\n" % interface)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    # Touching the desktop first starts the accessibility registry, so the program finds it.
    pyatspi.Registry.getDesktop(0).childCount
    # Further arguments go to the program: --start-loop has the read loop serve the window
    # between its passes while the windows open and close.
    wm = WindowManager() if WAY != "direct" else None
    # A screen reader listens to the program's events while it is used (not for the direct way,
    # which is the plain client alone).
    reader = None
    if WAY != "direct":
        # Qt waits 100 ms for the reader's answer to a key.
        late = ["--answer-keys-after", "0.15"] if SLOW_READER else []
        reader = subprocess.Popen([sys.executable, os.path.join(HERE, "screen_reader.py")] + late,
                                  stdout=subprocess.PIPE, text=True)
        if reader.stdout.readline().strip() != "listening":
            raise Failure("the screen reader stand-in did not start")
    proc = subprocess.Popen([EXE, "--simulate", "--sim-motion"] + PROGRAM_ARGS, cwd=WORKDIR,
                            env=env)
    app = None
    try:
        way = Way(WAY, CloseBox(), wm, proc.pid)
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main_win = wait_for("the main window", lambda: window_of(app, MAIN_TITLE), 30)
        usb = wait_for("Usb menu item", lambda: menu_item(main_win, "Usb"))
        if checked(usb) != (INTERFACE == "usb"):
            raise Failure("Usb is %s before the card was chosen"
                          % ("checked" if checked(usb) else "not checked"))
        # The card selection first: its close box is its OK, which selects the card it found.
        check_closes(app, main_win, way, "Usb", "USB SPI Card Selection")
        wait_for("Usb to be checked", lambda: checked(menu_item(main_win, "Usb")), 10)
        for caption, title in [("Parallel", "Parallel Port Setup"),
                               ("Usb", "USB SPI Card Selection"), ("Alarms", "Alarms"),
                               ("Calibration", "Calibration Registers"),
                               ("GPIO/MSC", "GPIO & Misc Ctrl"),
                               ("Registers", "Register Information"), ("Plot", "Plot")]:
            check_closes(app, main_win, way, caption, title)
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
        if wm is not None:
            wm.stop()
        if reader is not None:
            reader.kill()
            reader.wait()


main()
