#!/usr/bin/python3
"""A stand-in for a screen reader's listening side: registers for the events a screen reader
follows (focus, window activation, state and name changes) and, on each, reads
what it reads then (the source's name, role, states and its window's children), so the program
answers requests while its windows open and close. Keys are left alone: a keystroke listener
here holds each key until the registry gives up on it. Runs until killed; "listening" on stdout
once it is registered."""
import sys

import pyatspi

EVENTS = ["focus:", "window:activate", "window:deactivate", "window:create", "window:destroy",
          "object:state-changed", "object:property-change:accessible-name",
          "object:children-changed", "object:text-changed"]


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


def main():
    for name in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, name)
    print("listening", flush=True)
    pyatspi.Registry.start()


main()
sys.exit(0)
