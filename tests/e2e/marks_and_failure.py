#!/usr/bin/python3
"""What a user leaves on the backup page outlives the window, and a failing
archiver says why on the page, through vdl's windows alone.

On the sample system: a folder of the Windows tree is unticked on the
"Files" tab and the window closed with "Cancel"; at the next start it is
still unticked. Ticked again and closed, it is ticked at the start after
that. Then the archiver fails (a stand-in for 7z that prints a reason and
exits 2): the run ends with its tasks aborted, and the progress page's
summary holds the reason, not only red "Aborted" items.

Usage: marks_and_failure.py <path of vdl> <path of vdlsample>
Exits 77 when pyatspi is missing, so that CTest reports the test as skipped.
"""

import os
import sys

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (JOB_TIMEOUT, Scratch, copies_in, enabled, find_one,  # noqa: E402
                     has_state, press, press_when_enabled, table_cells, text_of, wait_for)

FOLDER = "Fonts"  # a folder of the sample's Windows tree
XK_SPACE = 0x0020
REASON = "cannot write the archive: the medium is write-protected"


def tree_cell(app, tree_name, row_name):
    """The row of a folder tree by its folder's name."""
    tree = wait_for('the tree "%s"' % tree_name, lambda: find_one(app, "tree", tree_name))
    table = tree.queryTable()
    for row in range(table.nRows):
        cell = table.getAccessibleAt(row, 0)
        if cell.name == row_name:
            return cell
    return None


def checked(cell):
    return has_state(cell, pyatspi.STATE_CHECKED)


class Run:
    """One start of vdl, on the backup page's "Files" tab."""

    def __init__(self, scratch, program, env):
        self.session = scratch.start(program, env)
        s = self.session
        s.choose("Making of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        press(wait_for("the Files tab", lambda: find_one(s.app, "page tab", "Files")))

    def folder(self):
        return wait_for('the folder "%s"' % FOLDER,
                        lambda: tree_cell(self.session.app, "Windows folder:", FOLDER))

    def toggle_from_keyboard(self):
        """Ticks or unticks the folder as a keyboard user does once the tree
        has the focus: a click on the folder's name makes it the current row,
        Space toggles its mark."""
        cell = self.folder()
        box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # The name's middle, right of the check box and the icon.
        x, y = box.x + box.width * 3 // 4, box.y + box.height // 2
        pyatspi.Registry.generateMouseEvent(x, y, "abs")
        pyatspi.Registry.generateMouseEvent(x, y, "b1c")
        wait_for('the folder "%s" to be the current row' % FOLDER,
                 lambda: has_state(self.folder(), pyatspi.STATE_FOCUSED) or
                 has_state(self.folder(), pyatspi.STATE_SELECTED))
        pyatspi.Registry.generateKeyboardEvent(XK_SPACE, None, pyatspi.KEY_SYM)

    def cancel(self):
        press_when_enabled(self.session.app, "push button", "Cancel")
        self.session.wait_for_exit()


def main():
    vdl, vdlsample = sys.argv[1], sys.argv[2]
    with Scratch() as scratch:
        program, env = scratch.sample_system(vdlsample, vdl)
        copies = os.path.join(scratch.work, "prefix", "drive_c", "Copies")

        # The mark is kept both ways across a restart.
        for wanted in (False, True):
            run = Run(scratch, program, env)
            cell = run.folder()
            assert checked(cell) != wanted, (FOLDER, checked(cell))
            run.toggle_from_keyboard()
            wait_for('"%s" to be %s' % (FOLDER, "ticked" if wanted else "unticked"),
                     lambda: checked(run.folder()) == wanted)
            run.cancel()
            run = Run(scratch, program, env)
            assert checked(run.folder()) == wanted, \
                "the mark of %s was not kept across a restart" % FOLDER
            run.cancel()

        # A failing archiver: its reason is on the page.
        stand_in = os.path.join(scratch.work, "bin", "7z")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\necho '%s' >&2\nexit 2\n" % REASON)
        os.chmod(stand_in, 0o755)
        run = Run(scratch, program, env)
        s = run.session
        press_when_enabled(s.app, "push button", "Start")
        tasks = wait_for("the task list", lambda: find_one(s.app, None, "Tasks"))

        def ended():
            s.started()
            prev = find_one(s.app, "push button", "< Prev")
            return prev is not None and enabled(prev)

        wait_for("the end of the failing backup", ended, timeout=JOB_TIMEOUT)
        states = table_cells(tasks, 1)
        assert "Aborted" in states, states
        summary = wait_for("the summary of the job",
                           lambda: find_one(s.app, None, "Summary of the job"))
        said = text_of(summary)
        assert REASON in said, "the reason is not on the page: %r" % said
        assert copies_in(copies) == [], "a failed backup left a copy"
        print("e2e: a tree mark kept across restarts both ways; a failing archiver's reason "
              "shown on the progress page")
        return 0

if __name__ == "__main__":
    sys.exit(main())
