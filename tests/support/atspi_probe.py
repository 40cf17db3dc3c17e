# SPDX-License-Identifier: MIT
"""What a screen reader finds of a running program, through AT-SPI.

    atspi_probe.py PID tree
        one line per dial, text box, menu, menu item and window of the program:
        ROLE<TAB>NAME<TAB>DETAIL, where DETAIL is "min max value" for a dial,
        the text of a text box, the name of the menu that holds a menu item,
        and "showing" or "hidden" for a window
    atspi_probe.py PID set NAME VALUE
        sets the dial NAME to VALUE through its value interface and prints
        "event NAME VALUE" for the value-change event the dial raised, or
        "no event" when none came within five seconds
    atspi_probe.py PID press NAME
        invokes the menu item NAME's first action

Waits up to fifteen seconds for the program to appear on the bus.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

ROLES = {
    pyatspi.ROLE_DIAL: "dial",
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_ENTRY: "text",
    pyatspi.ROLE_MENU: "menu",
    pyatspi.ROLE_MENU_ITEM: "menuitem",
    pyatspi.ROLE_FRAME: "window",
    pyatspi.ROLE_DIALOG: "window",
}
VALUE_EVENTS = ("object:property-change:accessible-value", "object:value-changed")


def application(pid):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                continue  # an application leaving the bus as we look
        time.sleep(0.2)
    sys.exit(f"no application with process id {pid} on the accessibility bus")


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def holder(node):
    """The name of the menu item whose menu holds this one, if any."""
    up = node.parent
    while up is not None and ROLES.get(up.getRole()) not in ("menu", "menuitem", "window"):
        up = up.parent
    return up.name if up is not None and ROLES.get(up.getRole()) != "window" else ""


def describe(node):
    role = ROLES.get(node.getRole())
    if role is None:
        return None
    detail = ""
    if role == "dial":
        v = node.queryValue()
        detail = f"{v.minimumValue:g} {v.maximumValue:g} {v.currentValue:g}"
    elif role == "text":
        t = node.queryText()
        detail = t.getText(0, t.characterCount)
    elif role in ("menu", "menuitem"):
        detail = holder(node)
    elif role == "window":
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        detail = "showing" if showing else "hidden"
    return f"{role}\t{node.name}\t{detail}"


def find(app, role, name):
    for node in walk(app):
        if ROLES.get(node.getRole()) == role and node.name == name:
            return node
    sys.exit(f"no {role} named {name!r}")


def set_value(app, name, value):
    dial = find(app, "dial", name)
    seen = []

    def on_event(event):
        if event.source is not None and event.source.name == name:
            seen.append(event.source.queryValue().currentValue)
            if seen[-1] == value:
                pyatspi.Registry.stop()

    def set_it():
        dial.queryValue().currentValue = value
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, *VALUE_EVENTS)
    # The program learns of the listener through the registry; give it a moment.
    GLib.timeout_add(500, set_it)
    GLib.timeout_add(5500, give_up)
    pyatspi.Registry.start()
    if seen and seen[-1] == value:
        print(f"event {name} {value:g}")
    else:
        print("no event" + (f" (values {seen})" if seen else ""))


def main():
    pid, command = int(sys.argv[1]), sys.argv[2]
    app = application(pid)
    if command == "tree":
        for node in walk(app):
            line = describe(node)
            if line:
                print(line)
    elif command == "set":
        set_value(app, sys.argv[3], float(sys.argv[4]))
    elif command == "press":
        action = find(app, "menuitem", sys.argv[3]).queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        print("pressed" if action.doAction(0) else "refused", names)
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
