#!/usr/bin/python3
"""A stand-in for a screen reader (Orca's way with a desktop's keys and events): registers for
the events a screen reader follows (focus, window activation, state, name and text changes) and,
on each, reads what it reads then (the source's name, role, states and its window's children),
so the program answers requests while its windows open and close; and it is asked about every
key first, as Orca is, from the same loop that takes the events, so a flood of events holds up
its answers. screen_reader.py [--answer-keys-after SECONDS]: a reader busy elsewhere, answering
each key that late. Runs until killed; "listening" on stdout once it is registered."""
import argparse
import sys
import time

import pyatspi

EVENTS = ["focus:", "window:activate", "window:deactivate", "window:create", "window:destroy",
          "object:state-changed", "object:property-change:accessible-name",
          "object:children-changed", "object:text-changed"]

_parser = argparse.ArgumentParser()
_parser.add_argument("--answer-keys-after", type=float, default=0.0)
KEY_DELAY = _parser.parse_args().answer_keys_after


def on_event(event):
    try:
        source = event.source
        _ = (source.name, source.getRole(), source.getState().getStates())
        window = source
        while window is not None and window.getRole() not in (pyatspi.ROLE_FRAME,
                                                              pyatspi.ROLE_DIALOG):
            window = window.parent
        if window is not None:
            for i in range(min(window.childCount, 20)):
                child = window.getChildAtIndex(i)
                if child is not None:
                    _ = child.name
    except Exception:  # the source went while we read it
        pass


def on_key(event):
    if KEY_DELAY > 0:
        time.sleep(KEY_DELAY)
    return False  # none of the reader's own commands: the program gets the key


def main():
    for name in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, name)
    # As Orca registers: every key, pressed and released, answered before the program gets it.
    pyatspi.Registry.registerKeystrokeListener(
        on_key, mask=list(range(256)),
        kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT), synchronous=True)
    print("listening", flush=True)
    pyatspi.Registry.start()


main()
sys.exit(0)
