#!/usr/bin/python3
"""Backs up and restores the sample system through vdl's windows alone, as a
screen reader user would: under Xvfb with an AT-SPI bus, every control is
found by its role and accessible name and used through its action or keys.

On a fresh sample system it makes a copy from the backup page, two express
backups of the profile "Sample" from the start page (the second one, after a
few files changed, is based on the first), then damages the served trees and
restores the newest copy with its chain over them from the restore page, with
quick restoration on. The restored trees must equal, byte for byte, the trees
as the newest copy saw them.

Usage: backup_restore.py <path of vdl> <path of vdlsample>
Exits 77 when pyatspi is missing, so that CTest reports the test as skipped.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (XK_DOWN, XK_HOME, XK_RETURN, application, dump, enabled, find_all,  # noqa: E402
                     find_one, has_state, labelled, press, press_when_enabled, table_cells,
                     text_of, wait_for)

JOB_TIMEOUT = 240.0  # seconds for a backup or restore of the sample


def snapshot(root):
    """Every file under `root` by its relative path, with the digest of its
    bytes, and every folder (as None)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for d in dirs:
            found[os.path.normpath(os.path.join(rel, d))] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as handle:
                found[os.path.normpath(os.path.join(rel, f))] = hashlib.sha256(
                    handle.read()).hexdigest()
    return found


def differences(before, after):
    out = []
    for path in sorted(set(before) | set(after)):
        if path not in after:
            out.append("missing: " + path)
        elif path not in before:
            out.append("added: " + path)
        elif before[path] != after[path]:
            out.append("changed: " + path)
    return out


def copies_in(folder):
    return sorted(f[:-4] for f in os.listdir(folder) if f.lower().endswith(".bcu"))


def base_of(folder, copy):
    """The copy that a copy's descriptor names as its base, or ""."""
    with open(os.path.join(folder, copy + ".bcu"), "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if line.startswith("BaseIni="):
                base = line[len("BaseIni="):].strip().strip('"')
                return base[:-4] if base.lower().endswith(".bcu") else base
    return ""


def rewrite(path, data):
    """Writes a file anew with other bytes (and another size), as an
    application saving it would."""
    with open(path, "wb") as f:
        f.write(data)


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


def main():
    vdl, vdlsample = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="vdl-e2e-")
    session = None
    try:
        subprocess.run([vdlsample, work], check=True, stdout=subprocess.DEVNULL)
        drive = os.path.join(work, "prefix", "drive_c")
        windows = os.path.join(drive, "WINDOWS")
        pfiles = os.path.join(drive, "Program Files")
        copies = os.path.join(drive, "Copies")
        program = os.path.join(work, "program")
        # vdl reads its settings beside itself: the program runs from a copy.
        shutil.copy2(vdl, os.path.join(program, "vdl"))
        env = make_environment(work)
        session = Session(subprocess.Popen([os.path.join(program, "vdl")], env=env, cwd=work))
        s = session
        s.app = wait_for("the Vardel application on the bus", s.started)

        # A copy from the backup page.
        s.choose("Making of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        wait_for("the backup page", lambda: find_one(s.app, "page tab", "Files"))
        s.run_job("the backup from the backup page")
        first = copies_in(copies)
        assert len(first) == 1, first
        s.to_start_page()

        # The first express backup of the profile: it becomes the base of
        # the next one.
        s.choose("Express backup copying")
        s.run_job("the first express backup")
        second = copies_in(copies)
        assert len(second) == 2, second
        s.to_start_page()

        # A few files change, one is new: the next copy holds them.
        with open(os.path.join(windows, "SYSTEM.INI"), "ab") as f:
            f.write(b"[vardel]\r\nchanged=1\r\n")
        rewrite(os.path.join(pfiles, "Tetra Paint", "new tool.txt"), b"a new tool\r\n")
        rewrite(os.path.join(pfiles, "Tetra Paint", "tpaint.ini"),
                b"[Options]\r\nUnits=inch\r\nGrid=0\r\n")

        s.choose("Express backup copying")
        s.run_job("the second express backup")
        third = copies_in(copies)
        assert len(third) == 3, third
        newest = [c for c in third if c not in second]
        assert len(newest) == 1, (second, third)
        newest = newest[0]
        # The newest copy is an increment on the first express copy: the
        # restore below has a chain to follow.
        express = [c for c in second if c not in first]
        assert base_of(copies, newest) == express[0], (newest, base_of(copies, newest), express)
        s.to_start_page()

        originals = {root: snapshot(root) for root in (windows, pfiles)}

        # Damage: changed, emptied and removed files in both trees, among
        # them files of the newest copy only, of its base only, and of the
        # distribution.
        rewrite(os.path.join(windows, "WIN.INI"), b"[windows]\r\nload=changed.exe\r\n")
        rewrite(os.path.join(windows, "SYSTEM.INI"), b"damaged\r\n")
        os.remove(os.path.join(windows, "SYSTEM", "COMCTL32.DLL"))
        rewrite(os.path.join(pfiles, "Tetra Paint", "tpaint.ini"), b"")
        os.remove(os.path.join(pfiles, "Tetra Paint", "new tool.txt"))
        os.remove(os.path.join(pfiles, "Tetra Paint", "Read Me.txt"))
        # Same size, other bytes, a newer time: quick restoration must not
        # take it as the copy's file.
        same_size = os.path.join(windows, "Tetra.ini")
        with open(same_size, "rb") as f:
            data = f.read()
        rewrite(same_size, bytes(b ^ 0x20 for b in data))
        for root in (windows, pfiles):
            assert differences(originals[root], snapshot(root)), root

        # The restore of the newest copy and its chain over the served
        # system, with quick restoration.
        s.choose("Restoration of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        wait_for("the restore page", lambda: find_one(s.app, "page tab", "General"))
        s.choose_copy(newest)
        quick = wait_for("the quick restoration option", lambda: find_one(
            s.app, "check box", "Use of quick restoration of backup copy Windows"))
        if not has_state(quick, pyatspi.STATE_CHECKED):
            press(quick)
        wait_for("quick restoration to be on",
                 lambda: has_state(quick, pyatspi.STATE_CHECKED))
        press(wait_for("the Folders tab", lambda: find_one(s.app, "page tab", "Folders")))
        for side in ("Windows", "Program Files"):
            restore = wait_for("the %s folder's choice" % side, lambda: find_one(
                s.app, "check box", "Restore the %s folder" % side))
            assert has_state(restore, pyatspi.STATE_CHECKED), side
        s.run_job("the restore")

        for root in (windows, pfiles):
            diff = differences(originals[root], snapshot(root))
            assert not diff, (root, diff)

        # Close ends the program.
        press_when_enabled(s.app, "push button", "Close")
        code = wait_for("vdl to end", lambda: s.proc.poll() is not None and [s.proc.returncode])
        assert code == [0], code
        session = None
        print("e2e: backup page, two express backups, damage, quick restore of %s: "
              "the trees equal the originals" % newest)
        return 0
    except AssertionError:
        if session is not None and session.app is not None:
            print("\n".join(dump(session.app)))
        raise
    finally:
        if session is not None and session.proc.poll() is None:
            session.proc.kill()
            session.proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
