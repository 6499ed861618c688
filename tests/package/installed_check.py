#!/usr/bin/python3
"""The installed program as a user meets it, in a fresh home folder: started from the PATH on the
simulator, one logged pass of the read loop lands in the documents folder; started by the
command of the installed desktop entry, it runs in the home folder. Run by check_package.sh
inside Xvfb and a private D-Bus session, with HOME set to a fresh folder."""
import glob
import os
import shlex
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
from atspi_util import Failure, MAIN_TITLE, app_of, by_id, dump, find, message_boxes, \
    press, text_of, wait_for, windows  # noqa: E402

HOME = os.environ["HOME"]
DESKTOP_ENTRY = sys.argv[1]
LOGS = os.path.join(HOME, "Documents", "QTS48517")


def environment():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTS48517_EXPOSE_IDS="1",
               QT_ACCESSIBILITY="1")
    # The documents folder comes from HOME alone, not from the caller's XDG settings.
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"):
        env.pop(name, None)
    return env


def main_window_of(app):
    def find_main():
        boxes = message_boxes(app)
        if boxes:
            raise Failure("a message box came up: %r" % boxes)
        return next((w for w in windows(app) if w is not None and w.name == MAIN_TITLE), None)
    return wait_for("the main window", find_main, 60)


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def logged_pass():
    """One logged pass from the PATH: the log goes to ~/Documents/QTS48517."""
    with open(os.path.join(HOME, "Qts48517.cfg"), "wb") as f:
        f.write(b"Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n")
    proc = subprocess.Popen(["qts48517-eval", "--simulate", "--sim-noise", "off"], cwd=HOME,
                            env=environment())
    app = None
    try:
        app = wait_for("the program on the accessibility bus", lambda: app_of(proc.pid), 40)
        main = main_window_of(app)
        log_box = wait_for("the log check box", lambda: by_id(main, "chkDatalog"))
        press(log_box)
        wait_for("the log check box to be checked",
                 lambda: log_box.getState().contains(pyatspi.STATE_CHECKED), 10)
        start = by_id(main, "cmdReadLoop")
        press(start)
        def record_written():
            boxes = message_boxes(app)
            if boxes:
                raise Failure("a message box came up: %r" % boxes)
            return text_of(by_id(main, "txtLoopCount")) not in ("", "0")
        wait_for("the first logged record", record_written, 30)
        press(start)
        wait_for("the loop to stop",
                 lambda: text_of(by_id(main, "lblLoopState")) == "Stopped", 20)
        wait_for("the file index to advance", lambda: text_of(by_id(main, "txtFileIndex")) == "2",
                 10)
        exit_item = wait_for("Exit menu", lambda: find(
            main, lambda x: x is not None and x.getRole() == pyatspi.ROLE_MENU_ITEM
            and x.name == "Exit"))
        press(exit_item)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after Exit")
    except Failure:
        if app is not None:
            dump(app)
        raise
    finally:
        stop(proc)

    log = os.path.join(LOGS, "Datalog_1.csv")
    if not os.path.isfile(log):
        raise Failure("no data log in %s; found %r" % (LOGS, glob.glob(HOME + "/**", recursive=True)))
    with open(log, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines[0] != b"QTS 48517 Datalog File" or not any(l.startswith(b"1,") for l in lines):
        raise Failure("the data log holds %r" % lines[:10])
    beside = glob.glob(os.path.join(os.path.dirname(subprocess.check_output(
        ["sh", "-c", "command -v qts48517-eval"], text=True).strip()), "Datalog_*"))
    if beside:
        raise Failure("data logs beside the installed program: %r" % beside)
    print("logged pass:", log, len([l for l in lines if l[:1].isdigit()]), "records", flush=True)


def desktop_command():
    """The Exec line of the desktop entry, split as launchers split it."""
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                value = line[len("Exec="):].rstrip("\n")
                # The file's own escapes first (\\ is one backslash), then the quoting of Exec.
                return shlex.split(value.replace("\\\\", "\\"))
    raise Failure("no Exec line in " + DESKTOP_ENTRY)


def desktop_start_runs_in_home():
    """Launched from elsewhere by the entry's command, the program works in the home folder."""
    proc = subprocess.Popen(desktop_command(), cwd="/", env=environment())
    try:
        # The shell hands its process over to the program; wait until it has.
        def program_running():
            exe = os.readlink("/proc/%d/exe" % proc.pid)
            return exe.endswith("/qts48517-eval") and exe
        exe = wait_for("the program to start from the desktop entry", program_running, 20)
        cwd = os.readlink("/proc/%d/cwd" % proc.pid)
        if os.path.realpath(cwd) != os.path.realpath(HOME):
            raise Failure("started from the desktop entry, the program works in %s" % cwd)
        print("desktop entry:", exe, "works in", cwd, flush=True)
    finally:
        stop(proc)


def main():
    pyatspi.Registry.getDesktop(0).childCount  # starts the accessibility registry
    try:
        logged_pass()
        desktop_start_runs_in_home()
    except Failure as e:
        print("FAIL:", e, flush=True)
        sys.exit(1)
    print("2 passed, 0 failed", flush=True)


main()
