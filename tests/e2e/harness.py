"""Helpers for driving the real vdl over AT-SPI as a screen reader does: find a
control by its role and accessible name, press it through its action, read
names, states and texts back, and press keys on the window under the pointer.

The scripts that use it run inside `xvfb-run -a dbus-run-session --` with the
accessibility bus started (tests/e2e/run.sh does both).
"""

import time

import pyatspi

TIMEOUT = 20.0  # seconds for any one thing to appear

XK_HOME = 0xFF50
XK_DOWN = 0xFF54
XK_RETURN = 0xFF0D
XK_ESCAPE = 0xFF1B


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls `probe` until it returns something true; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except (SystemExit, AssertionError):
            raise
        except Exception:  # the tree changes under a walk while pages switch
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def find_all(root, role=None, name=None, showing=True):
    """Every descendant of `root` with the role and accessible name given."""
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        for child in children(node):
            states = child.getState()
            if showing and not states.contains(pyatspi.STATE_SHOWING):
                continue
            if (role is None or child.getRoleName() == role) and (name is None
                                                                   or child.name == name):
                out.append(child)
            stack.append(child)
    return out


def find_one(root, role, name):
    """The one showing descendant with the role and name, else None."""
    found = find_all(root, role, name)
    return found[0] if len(found) == 1 else None


def labelled(root, role, caption):
    """The control of the role that the label `caption` names (its buddy), as
    a screen reader finds an editable or choice box by the caption beside
    it: Qt names a combo box by its current text."""
    for label in find_all(root, "label", caption):
        for relation in label.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABEL_FOR:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.getRoleName() == role:
                    return target
    return None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.name == name:
            return app
    return None


def has_state(node, state):
    return node.getState().contains(state)


def enabled(node):
    return has_state(node, pyatspi.STATE_ENABLED) and has_state(node, pyatspi.STATE_SENSITIVE)


def press(node):
    """The node's first action: presses a button, toggles a check box."""
    node.queryAction().doAction(0)


def press_when_enabled(app, role, name):
    """Waits until the one control of that role and name shows and can be
    used, then presses it."""
    node = wait_for('"%s" to be enabled' % name,
                    lambda: (lambda n: n if n is not None and enabled(n) else None)
                    (find_one(app, role, name)))
    press(node)
    return node


def point_at(node):
    """Without a window manager the keyboard goes to the window under the
    pointer: the pointer is moved onto the node first."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "abs")


def key(over, keysym):
    """Presses and releases a key for the window of `over`."""
    point_at(over)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def focus(node):
    """Gives the node the keyboard focus: its window gets the focus first by
    the pointer, then the node by its component's action."""
    point_at(node)
    node.queryComponent().grabFocus()
    wait_for("the focus on %r" % node.name, lambda: has_state(node, pyatspi.STATE_FOCUSED))


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def table_cells(table_node, column):
    """The texts of one column of a table or tree, row by row."""
    table = table_node.queryTable()
    return [table.getAccessibleAt(row, column).name for row in range(table.nRows)]


def dump(node, depth=0, out=None):
    """The showing part of the accessible tree under `node`, one line a node,
    for a failure's report."""
    out = [] if out is None else out
    for child in children(node):
        if not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        text = ""
        try:
            text = " = " + repr(text_of(child))
        except Exception:
            pass
        out.append("  " * depth + "[%s] %r%s" % (child.getRoleName(), child.name, text))
        dump(child, depth + 1, out)
    return out
