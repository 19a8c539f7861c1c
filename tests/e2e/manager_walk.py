#!/usr/bin/python3
"""Drives the real vdl as a screen reader would: under Xvfb with an AT-SPI bus,
it finds the window by its application name, walks from the start page to the
Backup Manager and back, reads the copy tree and a detail of the selected copy,
and closes the wizard with Esc.

Usage: manager_walk.py <path of vdl>
Run it inside `xvfb-run -a dbus-run-session --`; the test's CMake entry does.
Exits 77 when pyatspi is missing, so that CTest reports the test as skipped.
"""

import os
import shutil
import sys

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Scratch, children, find_all, find_one, key, make_environment,  # noqa: E402
                     press, wait_for)


def write_copy(folder, name, base):
    """A copy's descriptor and its Windows archive, as a backup leaves them."""
    with open(os.path.join(folder, name + ".bcu"), "wb") as f:
        f.write(b'[Base]\r\nBaseIni="' + base.encode() + b'"\r\nArchiveNameWindows=' +
                name.encode() + b".7z\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\n"
                b"[WindowsArchiveFiles]\r\na.txt=1,0,4000,0,0\r\n")
    with open(os.path.join(folder, name + ".7z"), "wb") as f:
        f.write(b"7z")


def dos(path):
    """The path as the program names it: the whole host under drive Z:."""
    return "Z:" + path.replace("/", "\\")


def tree_rows(tree):
    """The copies of the tree, row by row: the name in the first column and
    whether the row has copies based on it."""
    table = tree.queryTable()
    rows = []
    for row in range(table.nRows):
        cell = table.getAccessibleAt(row, 0)
        rows.append((cell.name, cell.getState().contains(pyatspi.STATE_EXPANDABLE)))
    return rows


def main():
    vdl = sys.argv[1]
    with Scratch() as scratch:
        work = scratch.work
        program = os.path.join(work, "Vardel")
        copies = os.path.join(work, "Copies")
        for d in (program, copies, os.path.join(work, "prefix")):
            os.makedirs(d, mode=0o700)
        # vdl reads its settings beside itself: the program runs from a copy.
        shutil.copy2(vdl, os.path.join(program, "vdl"))
        with open(os.path.join(program, "vdl.ini"), "wb") as f:
            f.write(b"[Base]\r\nBaseAction=0\r\nArchiversCount=0\r\nFoldersCopyShort=" + dos(copies).encode() +
                    b"\r\n\r\n[FoldersCopy]\r\n" + dos(copies).encode() + b"=\r\n\r\n")
        write_copy(copies, "System", "")
        write_copy(copies, "Apps", "System.bcu")
        session = scratch.start(program, make_environment(work))
        app = session.app
        # The wizard's window is a frame to a screen reader, with its title.
        windows = [(w.getRoleName(), w.name) for w in children(app)]
        assert windows == [("frame", "Vardel 1.19")], windows
        manager = wait_for("the \"Backup manager\" choice",
                           lambda: find_one(app, "radio button", "Backup manager"))
        # The choice is made through its accessible action, as a screen
        # reader makes it (a "toggle" that emits no click).
        press(manager)
        wait_for("the choice to be checked",
                 lambda: manager.getState().contains(pyatspi.STATE_CHECKED))
        press(wait_for("\"Next >\"", lambda: find_one(app, "push button", "Next >")))

        def copy_tree():
            tree = find_all(app, name="Backup copies")
            return tree_rows(tree[0]) if len(tree) == 1 else None

        # Apps is based on System and stands under it.
        expected = [("System", True), ("Apps", False)]
        rows = wait_for("the copy tree", copy_tree)
        assert rows == expected, rows

        # The first copy is selected; its details say which it is.
        wait_for("the details of System", lambda: find_all(app, "panel") and any(
            p.name.strip() == "Copy - System" for p in find_all(app, "panel")))
        # A value is found by its caption and heard as the label's description.
        archive = wait_for("the Windows archive's name", lambda: [
            label.description for label in find_all(app, "label", "Archive:")
            if label.description])
        assert archive == ["System.7z"], archive

        press(wait_for("\"< Prev\"", lambda: find_one(app, "push button", "< Prev")))
        wait_for("the start page", lambda: find_one(app, "radio button", "Backup manager"))
        wait_for("the manager to be gone", lambda: not find_all(app, name="Backup copies"))
        press(wait_for("\"Next >\" again", lambda: find_one(app, "push button", "Next >")))
        rows = wait_for("the copy tree again", copy_tree)
        assert rows == expected, rows

        # Esc closes the wizard, as it would for a user at the keyboard.
        key(find_one(app, "push button", "Help"), 0xFF1B)  # XK_Escape
        session.wait_for_exit()
        print("e2e: start page -> Backup Manager -> start page -> Backup Manager -> Esc: ok")
        return 0


if __name__ == "__main__":
    sys.exit(main())
