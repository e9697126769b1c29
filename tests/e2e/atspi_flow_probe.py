#!/usr/bin/python3
"""Drives the window through the accessibility bus, as a screen reader's user would.

  atspi_flow_probe.py SCRIPT_LOG

Ready: something is focused; Download pressed through its action returns at once; downloading:
Cancel is focused; the server resets the connection: the stalled panel says so and Retry is
focused; Retry (pressed the same way) resumes; the installer is not signed: the box's No;
finished: OK is focused, and its press ends the program. Exit status 0 when all held.
"""
import subprocess
import sys
import time

import pyatspi

PRESS_LIMIT_S = 1.0  # an action that runs the download inside the call would take far longer


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(min(node.childCount, 200)):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "nvrdownload":
            return app
    return None


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def find(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = program()
        if app is not None:
            for node in walk(app):
                try:
                    if predicate(node):
                        return node
                except Exception:
                    continue
        time.sleep(0.1)
    fail("not found: " + what)


def button(name):
    return lambda n: n.getRoleName() == "push button" and n.name == name and showing(n)


def focused(name, timeout=10):
    node = find(lambda n: n.getState().contains(pyatspi.STATE_FOCUSED) and n.name == name,
                timeout, "the focus on " + name)
    print("focused: %s %s" % (node.getRoleName(), node.name))


def press(node, what):
    action = node.queryAction()
    start = time.monotonic()
    action.doAction(0)
    took = time.monotonic() - start
    print("%s pressed: the call returned in %.0f ms" % (what, took * 1000))
    if took > PRESS_LIMIT_S:
        fail("%s: the press took %.1f s" % (what, took))


def give_focus():
    """What a window manager does when a window appears or a box over it goes: the window gets
    the keyboard focus (the test's display has no window manager)."""
    subprocess.run("xdotool search --onlyvisible --name '^DOWNLOAD : $' windowfocus --sync",
                   shell=True, check=False, timeout=10)


def main():
    find(button("Download"), 60, "the ready panel")
    give_focus()
    focused("Download")
    press(find(button("Download"), 5, "Download"), "Download")
    focused("Cancel")
    retry = find(button("Retry"), 120, "the stalled panel")
    focused("Retry")
    reason = find(lambda n: "reset" in (n.name or "") and showing(n), 5, "the reason")
    print("stalled: " + reason.name)
    if reason.name != "The connection to the download server was reset.":
        fail("the reason: " + reason.name)
    press(retry, "Retry")
    press(find(button("No"), 120, "the unverified installer's box"), "No")
    focused("OK")
    press(find(button("OK"), 5, "OK"), "OK")


if __name__ == "__main__":
    main()
