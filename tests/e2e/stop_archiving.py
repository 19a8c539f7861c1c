#!/usr/bin/python3
"""Stops a backup while its archiver runs, through vdl's windows alone, as a
screen reader user would: once with "Stop", once by closing the window and
answering Yes. The archiver (a stand-in for 7-Zip on PATH) writes part of its
archive, starts a child and then works for minutes; each time the run must
end at once, the archiver's child with it, and the folder of copies must hold
no archive and no descriptor. Closing says "Stopping..." until the job has
ended, then the program ends.

Usage: stop_archiving.py <path of vdl> <path of vdlsample>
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
from harness import (XK_ESCAPE, Scratch, enabled, find_all, find_one, key, press,  # noqa: E402
                     press_when_enabled, table_cells, wait_for)

# The archiver: packing writes part of the archive, leaves its child's id
# and works for minutes; everything else is 7-Zip's.
SLOW_ARCHIVER = """#!/bin/sh
if [ "$1" != a ]; then exec /usr/bin/7z "$@"; fi
for a in "$@"; do archive="$previous"; previous="$a"; done
echo partial > "$archive"
sleep 300 &
echo $! > "$STOP_TEST_PIDS/child.tmp"; mv "$STOP_TEST_PIDS/child.tmp" "$STOP_TEST_PIDS/child"
sleep 300
"""


def ended(pid):
    """True once the process is gone, or a zombie no one waits for."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def left_in(copies):
    return sorted(f for f in os.listdir(copies) if not f.endswith(".lock")) \
        if os.path.isdir(copies) else []


def start_and_wait_for_the_archiver(s, pids):
    """Starts a backup from the backup page and waits until the archiver
    has written part of its archive and started its child."""
    child = os.path.join(pids, "child")
    if os.path.exists(child):
        os.remove(child)
    s.choose("Making of backup copy Windows")
    press_when_enabled(s.app, "push button", "Next >")
    wait_for("the backup page", lambda: find_one(s.app, "page tab", "Files"))
    press_when_enabled(s.app, "push button", "Start")
    wait_for("the archiver to run", lambda: os.path.exists(child))
    with open(child) as f:
        return int(f.read().strip())


def main():
    vdl, vdlsample = sys.argv[1], sys.argv[2]
    with Scratch(prefix="vdl-e2e-stop-") as scratch:
        work = scratch.work
        program, env = scratch.sample_system(vdlsample, vdl)
        copies = os.path.join(work, "prefix", "drive_c", "Copies")
        pids = os.path.join(work, "pids")
        os.makedirs(pids)
        env["STOP_TEST_PIDS"] = pids
        stand_in = os.path.join(work, "bin", "7z")
        with open(stand_in, "w") as f:
            f.write(SLOW_ARCHIVER)
        os.chmod(stand_in, 0o755)

        s = scratch.start(program, env)

        # "Stop" while the archiver runs.
        child = start_and_wait_for_the_archiver(s, pids)
        assert left_in(copies), "the archiver wrote nothing"
        press_when_enabled(s.app, "push button", "Stop")
        wait_for("the end of the stopped run", lambda: (lambda p: p is not None and enabled(p))
                 (find_one(s.app, "push button", "< Prev")), timeout=60)
        tasks = find_one(s.app, None, "Tasks")
        states = table_cells(tasks, 1)
        assert "Aborted" in states, states
        assert left_in(copies) == [], left_in(copies)
        wait_for("the archiver's child to end", lambda: ended(child))
        s.to_start_page()

        # Closing while the archiver runs: Yes stops the job, the window
        # says so until the job has ended, and then the program ends.
        child = start_and_wait_for_the_archiver(s, pids)
        key(find_one(s.app, None, "Tasks"), XK_ESCAPE)
        question = wait_for("the question", lambda: find_all(s.app, "dialog") or
                            find_all(s.app, "alert"))
        press(wait_for("its Yes button", lambda: find_one(question[0], "push button", "Yes")))
        s.wait_for_exit(timeout=60)
        assert left_in(copies) == [], left_in(copies)
        wait_for("the archiver's child to end", lambda: ended(child))
        with open(os.path.join(program, "vdl.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        assert "The program was closed during the job: the job was stopped" in log, log
        print("e2e: a Stop and a close during archiving left no archive and no child")
        return 0


if __name__ == "__main__":
    sys.exit(main())
