"""Reads the launcher window through AT-SPI as a screen reader does, then presses Play.

usage: read-buttons.py LAUNCHER_PID
Exits 0 when every check holds; prints what failed otherwise.
"""
import sys
import time

import pyatspi

WANTED_BUTTONS = ["Play", "Full check", "Cancel", "Website", "Account", "Community",
                  "English", "Espa\u00f1ol", "Minimise", "Close"]


def find_application(pid, guard=60):
    end = time.time() + guard
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.5)
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def controls(app):
    buttons, bars, labels = {}, [], []
    for node in walk(app):
        role = node.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            buttons[node.name] = node
        elif role == pyatspi.ROLE_PROGRESS_BAR:
            bars.append(node)
        elif role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
            labels.append(node.name)
    return buttons, bars, labels


def main():
    pid = int(sys.argv[1])
    app = find_application(pid)
    if app is None:
        print("FAILED: the launcher never appeared on the AT-SPI bus")
        return 1
    failures = []
    # The first update runs; Play is enabled when it ends.
    end = time.time() + 90
    play = None
    while time.time() < end:
        buttons, bars, labels = controls(app)
        play = buttons.get("Play")
        if play is not None and play.getState().contains(pyatspi.STATE_SENSITIVE):
            break
        time.sleep(0.5)
    buttons, bars, labels = controls(app)
    missing = [name for name in WANTED_BUTTONS if name not in buttons]
    if missing:
        failures.append("buttons without their names: %s (seen: %s)" % (missing, sorted(buttons)))
    for name, button in buttons.items():
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if not any(n.lower() in ("press", "click") for n in names):
            failures.append("%s has no press action (%s)" % (name, names))
        if not button.getState().contains(pyatspi.STATE_FOCUSABLE):
            failures.append("%s cannot take the keyboard focus" % name)
    if len(bars) != 2:
        failures.append("%d progress bars instead of 2" % len(bars))
    for bar in bars:
        value = bar.queryValue()
        if value.maximumValue <= value.minimumValue or value.currentValue != value.maximumValue:
            failures.append("bar %r reads %s of %s..%s after the update" % (
                bar.name, value.currentValue, value.minimumValue, value.maximumValue))
    if not any("up to date" in text or "start the game" in text for text in labels):
        failures.append("no readable status among the labels: %s" % labels)
    if play is None or not play.getState().contains(pyatspi.STATE_SENSITIVE):
        failures.append("Play never became enabled")
    if failures:
        for failure in failures:
            print("FAILED: " + failure)
        return 1
    action = play.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
