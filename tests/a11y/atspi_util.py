"""Small helpers for driving the program over the accessibility bus (AT-SPI)."""
import time

import pyatspi

APP_TITLE = "QTS48517 Evaluation"
MAIN_TITLE = "Orvane - QTS48517 Evaluation Software - Rev 1"


class Failure(Exception):
    pass


def dump(acc, indent=0, depth=5):
    if acc is None or depth < 0:
        return
    try:
        print(" " * indent, acc.getRoleName(), repr(acc.name), repr(acc.description), flush=True)
        for i in range(min(acc.childCount, 60)):
            dump(acc.getChildAtIndex(i), indent + 2, depth - 1)
    except Exception as e:  # a window closing under us
        print(" " * indent, "gone:", e, flush=True)


def wait_for(what, fn, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            v = fn()
        except Failure:
            raise
        except Exception:  # the tree changes under us while windows open and close
            v = None
        if v:
            return v
        time.sleep(0.2)
    raise Failure("timed out waiting for " + what)


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


def find(root, pred):
    return pyatspi.findDescendant(root, pred, breadth_first=True)


def by_id(root, object_name):
    return find(root, lambda x: x is not None and x.description == object_name)


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def press(acc):
    """Runs the control's own action: press for buttons, toggle for check boxes."""
    act = acc.queryAction()
    names = [act.getName(i) for i in range(act.nActions)]
    for wanted in ("Press", "press", "Toggle", "toggle", "Click", "click", "activate"):
        if wanted in names:
            act.doAction(names.index(wanted))
            return
    act.doAction(0)


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return acc.name


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def message_boxes(app):
    """The message boxes on screen: program windows with an OK, Yes or No button."""
    found = []
    for w in windows(app):
        if w is None or w.name == MAIN_TITLE or not showing(w):
            continue
        button = find(w, lambda x: x is not None and x.getRole() == pyatspi.ROLE_PUSH_BUTTON
                      and x.name in ("OK", "&OK", "Yes", "&Yes", "No", "&No"))
        if button:
            label = find(w, lambda x: x is not None and x.getRole() == pyatspi.ROLE_LABEL)
            found.append(label.name if label else w.name)
    return found
