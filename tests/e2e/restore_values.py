#!/usr/bin/python3
"""The restore page's values are heard: after a copy is chosen, each value of
the "Copy Windows" group (created, size of archives, files, sub-folders) is
found by its caption and read as that label's description, as on the Backup
Manager page.

Usage: restore_values.py <path of vdl> <path of vdlsample> <path of vdlcli>
Exits 77 when pyatspi is missing.
"""

import os
import subprocess
import sys

try:
    import pyatspi  # noqa: F401
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Scratch, copies_in, find_all, find_one,  # noqa: E402
                     press_when_enabled, wait_for)

CAPTIONS = ("Created:", "Size of archives:", "Files in folder:", "Sub-folders:")


def main():
    vdl, vdlsample, vdlcli = sys.argv[1], sys.argv[2], sys.argv[3]
    with Scratch() as scratch:
        program, env = scratch.sample_system(vdlsample, vdl)
        subprocess.run([vdlcli, "--home", program, "backup", "Sample"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        copies = copies_in(os.path.join(scratch.work, "prefix", "drive_c", "Copies"))
        assert len(copies) == 1, copies
        s = scratch.start(program, env)
        s.choose("Restoration of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        wait_for("the restore page", lambda: find_one(s.app, "page tab", "General"))
        s.choose_copy(copies[0])
        for caption in CAPTIONS:
            heard = wait_for("the value of " + caption, lambda: [
                label.description for label in find_all(s.app, "label", caption)
                if label.description])
            assert len(heard) == 1, (caption, heard)
        return 0


if __name__ == "__main__":
    sys.exit(main())
