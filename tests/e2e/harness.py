"""Helpers for driving the real vdl over AT-SPI as a screen reader does: find a
control by its role and accessible name, press it through its action, read
names, states and texts back, and press keys on the window under the pointer;
and a test's scratch folder with the vdl sessions it starts.

The scripts that use it run inside `xvfb-run -a dbus-run-session --` with the
accessibility bus started (tests/e2e/run.sh does both).
"""

import os
import shutil
import subprocess
import tempfile
import time

import pyatspi

TIMEOUT = 20.0  # seconds for any one thing to appear
JOB_TIMEOUT = 240.0  # seconds for a backup or restore of the sample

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


def copies_in(folder):
    return sorted(f[:-4] for f in os.listdir(folder) if f.lower().endswith(".bcu"))


class Session:
    """One running vdl and its accessible application."""

    def __init__(self, proc):
        self.proc = proc
        self.app = None

    def started(self):
        if self.proc.poll() is not None:
            raise SystemExit("vdl ended with exit code %d" % self.proc.returncode)
        return application("Vardel")

    def choose(self, caption):
        """Checks a choice of the start page through its action."""
        radio = wait_for('the choice "%s"' % caption,
                         lambda: find_one(self.app, "radio button", caption))
        if not has_state(radio, pyatspi.STATE_CHECKED):
            press(radio)
        wait_for('"%s" to be checked' % caption,
                 lambda: has_state(radio, pyatspi.STATE_CHECKED))

    def run_job(self, what):
        """Presses "Start", waits for the run to end and checks that the
        tasks of the progress page were executed."""
        press_when_enabled(self.app, "push button", "Start")
        return self.wait_for_end(what)

    def wait_for_end(self, what):
        """Waits for the run that "Start" began to end and checks that the
        tasks of the progress page were executed."""
        tasks = wait_for("the task list of " + what, lambda: find_one(self.app, None, "Tasks"))
        # The progress page replaced the page of "Start" in one step: from
        # now on "< Prev" comes back only when the run has ended.
        def ended():
            self.started()
            self.no_box()
            prev = find_one(self.app, "push button", "< Prev")
            return prev is not None and enabled(prev)

        wait_for("the end of " + what, ended, timeout=JOB_TIMEOUT)
        names = table_cells(tasks, 0)
        states = table_cells(tasks, 1)
        # A step the run did not need (nothing held open to replace in the
        # temporary folder) stays without a state; none was stopped.
        assert names and all(s in ("Executed", "") for s in states) and "Executed" in states, \
            list(zip(names, states))
        return names

    def to_start_page(self):
        press_when_enabled(self.app, "push button", "< Prev")
        wait_for("the start page",
                 lambda: find_one(self.app, "radio button", "Backup manager"))

    def no_box(self):
        """Fails at once when a message box stands in the way of a run."""
        for role in ("dialog", "alert"):
            boxes = find_all(self.app, role)
            if boxes:
                texts = [" ".join(l.name for l in find_all(b, "label")) for b in boxes]
                raise AssertionError("a box came up: %r" % texts)
        return True

    def choose_copy(self, name):
        """Chooses a copy in the restore page's list of copies as from the
        keyboard: the list opens by its action, Home and Down move to the
        copy, Return takes it."""
        box = wait_for('the "Copy name:" box',
                       lambda: labelled(self.app, "combo box", "Copy name:"))
        items = [i.name for i in find_all(box, "list item", showing=False)]
        assert name in items, (name, items)
        box.queryAction().doAction(0)  # ShowMenu
        wait_for("the list of copies to open", lambda: find_all(box, "list item", name))
        # The open list holds the keyboard.
        pyatspi.Registry.generateKeyboardEvent(XK_HOME, None, pyatspi.KEY_SYM)
        for _ in range(items.index(name)):
            pyatspi.Registry.generateKeyboardEvent(XK_DOWN, None, pyatspi.KEY_SYM)
        pyatspi.Registry.generateKeyboardEvent(XK_RETURN, None, pyatspi.KEY_SYM)
        wait_for("the copy %s to be chosen" % name, lambda: self.chosen_copy(box) == name)
        wait_for("the list of copies to close",
                 lambda: not find_all(box, "list item", name))

    def chosen_copy(self, box):
        # Qt names a choice box by its current text.
        return box.name

    def close(self):
        """Ends the program with "Close" and checks that it ends well."""
        press_when_enabled(self.app, "push button", "Close")
        self.wait_for_exit()

    def wait_for_exit(self, timeout=TIMEOUT):
        code = wait_for("vdl to end", lambda: self.proc.poll() is not None and [self.proc.returncode],
                        timeout=timeout)
        assert code == [0], code


def make_environment(work):
    """The environment of vdl: HOME and the XDG folders in the scratch folder,
    the sample's Wine prefix, and stand-ins for the host's programs that a
    test must not run for real."""
    home = os.path.join(work, "home")
    stand_ins = os.path.join(work, "bin")
    runtime = os.path.join(work, "runtime")
    tmp = os.path.join(work, "tmp")
    for d in (home, stand_ins, runtime, tmp):
        os.makedirs(d, mode=0o700)
    # The scheduler's task is looked up at every start: the user's own
    # crontab is never read or written by a test. No restart of the prefix
    # is run either.
    scripts = {
        "crontab": "#!/bin/sh\nif [ \"$1\" = -l ]; then echo 'no crontab for tester' >&2;"
                   " exit 1; fi\ncat >/dev/null\nexit 0\n",
        "wineboot": "#!/bin/sh\nexit 0\n",
        "xdg-mime": "#!/bin/sh\nexit 0\n",
    }
    for name, text in scripts.items():
        path = os.path.join(stand_ins, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_RUNTIME_DIR": runtime,
        "WINEPREFIX": os.path.join(work, "prefix"),
        "TMPDIR": tmp,
        "PATH": stand_ins + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
    })
    env.pop("QT_QPA_PLATFORM", None)
    return env


class Scratch:
    """One test's scratch folder and the vdl sessions it starts, used as a
    `with` block. When an assertion fails inside it, the accessible tree of
    the last session still running is printed; at its end every session
    still running is killed, what `at_end` was given runs, and the folder is
    removed."""

    def __init__(self, prefix="vdl-e2e-"):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.sessions = []
        self.cleanups = []

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        try:
            if kind is not None and issubclass(kind, AssertionError):
                running = [s for s in self.sessions
                           if s.app is not None and s.proc.poll() is None]
                if running:
                    print("\n".join(dump(running[-1].app)))
        finally:
            for session in self.sessions:
                if session.proc.poll() is None:
                    session.proc.kill()
                    session.proc.wait()
            for cleanup in reversed(self.cleanups):
                cleanup()
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    def at_end(self, cleanup):
        """Runs `cleanup` at the end, before the folder is removed."""
        self.cleanups.append(cleanup)

    def sample_system(self, vdlsample, vdl):
        """Makes the sample system in the folder and copies vdl into its
        program folder (vdl reads its settings beside itself); answers the
        program folder and vdl's environment."""
        subprocess.run([vdlsample, self.work], check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(self.work, "program")
        shutil.copy2(vdl, os.path.join(program, "vdl"))
        return program, make_environment(self.work)

    def start(self, program, env):
        """Starts the vdl of a program folder and waits for its application
        on the accessibility bus."""
        session = Session(subprocess.Popen([os.path.join(program, "vdl")], env=env,
                                           cwd=self.work))
        self.sessions.append(session)
        session.app = wait_for("the Vardel application on the bus", session.started)
        return session
