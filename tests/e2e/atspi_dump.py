"""Prints the accessible tree of the programs on the session bus as JSON lines: role, name, text, showing.
Run inside the test desktop's environment; the end-to-end tests read web page content through it."""
import json
import sys

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)


def walk(node, depth, out):
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
    except Exception:  # a node that went away while walking
        return
    text = ""
    try:
        if node.get_text_iface() is not None:
            text = Atspi.Text.get_text(node, 0, -1) or ""
    except Exception:
        text = ""
    showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
    out.append({"depth": depth, "role": role, "name": name, "text": text, "showing": showing})
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            walk(child, depth + 1, out)


def press(node, name):
    """Activates the first showing push button called `name`, as assistive technology would."""
    try:
        if node.get_role_name() == "push button" and node.get_name() == name:
            action = node.get_action_iface()
            if action is not None and action.get_n_actions() > 0:
                return action.do_action(0)
    except Exception:
        return False
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None and press(child, name):
            return True
    return False


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--press":
        sys.exit(0 if press(Atspi.get_desktop(0), sys.argv[2]) else 1)
    out = []
    walk(Atspi.get_desktop(0), 0, out)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
