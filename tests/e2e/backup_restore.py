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
import sys

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Scratch, copies_in, find_one, has_state, press,  # noqa: E402
                     press_when_enabled, wait_for)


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


def main():
    vdl, vdlsample = sys.argv[1], sys.argv[2]
    with Scratch() as scratch:
        program, env = scratch.sample_system(vdlsample, vdl)
        drive = os.path.join(scratch.work, "prefix", "drive_c")
        windows = os.path.join(drive, "WINDOWS")
        pfiles = os.path.join(drive, "Program Files")
        copies = os.path.join(drive, "Copies")
        s = scratch.start(program, env)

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
        s.close()
        print("e2e: backup page, two express backups, damage, quick restore of %s: "
              "the trees equal the originals" % newest)
        return 0


if __name__ == "__main__":
    sys.exit(main())
