#!/usr/bin/python3
"""A schedule set through the windows reaches the user's crontab: on the
settings dialog's "Schedule" tab the switch is toggled as a screen reader
toggles it, "Advanced..." opens the schedule's editing window, a weekly run
on Wednesday at 21:15 is chosen with the keyboard, and after "Close" the
crontab (a stand-in that keeps it in a file) holds the line
"15 21 * * 3 ..." that starts the express backup of the profile.

Usage: schedule_weekday.py <path of vdl> <path of vdlsample>
Exits 77 when pyatspi is missing.
"""

import os
import sys

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Scratch, find_one, focus, has_state, labelled, press,  # noqa: E402
                     press_when_enabled, wait_for)

XK_DOWN = 0xFF54
XK_END = 0xFF57
XK_BACKSPACE = 0xFF08


def keep_crontab(work):
    """The stand-in crontab keeps what it is given in a file, and lists it."""
    store = os.path.join(work, "crontab.txt")
    path = os.path.join(work, "bin", "crontab")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nstore='%s'\ncase \"$1\" in\n"
                "-l) if [ -f \"$store\" ]; then cat \"$store\"; else\n"
                "    echo 'no crontab for tester' >&2; exit 1; fi ;;\n"
                "-) cat > \"$store\" ;;\n*) exit 2 ;;\nesac\n" % store)
    os.chmod(path, 0o755)
    return store


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def main():
    vdl, vdlsample = sys.argv[1], sys.argv[2]
    with Scratch() as scratch:
        program, env = scratch.sample_system(vdlsample, vdl)
        store = keep_crontab(scratch.work)
        s = scratch.start(program, env)
        press_when_enabled(s.app, "push button", "Settings...")
        press(wait_for("the Schedule tab", lambda: find_one(s.app, "page tab", "Schedule")))
        switch = wait_for("the schedule switch",
                          lambda: find_one(s.app, "check box", "To make backup copying"))
        press(switch)
        wait_for("the switch on", lambda: has_state(switch, pyatspi.STATE_CHECKED))
        press_when_enabled(s.app, "push button", "Advanced...")

        kind = wait_for("the editing window",
                        lambda: labelled(s.app, "combo box", "Run the backup:"))
        # Qt names a combo box by its current entry: a new schedule is daily.
        assert kind.name == "Daily", kind.name
        focus(kind)
        pyatspi.Registry.generateKeyboardEvent(XK_DOWN, None, pyatspi.KEY_SYM)
        wednesday = wait_for("the weekdays", lambda: (
            lambda n: n if n is not None and has_state(n, pyatspi.STATE_SENSITIVE) else None)(
                find_one(s.app, "check box", "Wednesday")))
        press(wednesday)
        time = find_one(s.app, "text", "At time (hh:mm)")
        focus(time)
        pyatspi.Registry.generateKeyboardEvent(XK_END, None, pyatspi.KEY_SYM)
        for _ in range(8):
            pyatspi.Registry.generateKeyboardEvent(XK_BACKSPACE, None, pyatspi.KEY_SYM)
        type_text("21:15")
        press_when_enabled(s.app, "push button", "OK")

        status = wait_for("the new status", lambda: (
            lambda n: n if n is not None and "Wednesday" in n.name + n.description else None)(
                find_one(s.app, "label", "State of the schedule")))
        assert "At 21:15 every Wednesday" in status.name + status.description, status.name
        # The profile the schedule runs: the sample's only one.
        profiles = labelled(s.app, "combo box", "Use profile:")
        if profiles.name != "Sample":
            focus(profiles)
            pyatspi.Registry.generateKeyboardEvent(XK_DOWN, None, pyatspi.KEY_SYM)
        press_when_enabled(s.app, "push button", "Close")

        def line():
            if not os.path.exists(store):
                return None
            with open(store) as f:
                lines = [x for x in f.read().splitlines() if x.endswith("# vardel-task:Vardelon")]
            # The time is written when the editing window closes, the
            # profile when the settings dialog does.
            return lines if lines and "'/PSample'" in lines[0] else None
        lines = wait_for("the crontab line with the profile", line)
        assert len(lines) == 1, lines
        assert lines[0].startswith("15 21 * * 3 "), lines[0]
        return 0


if __name__ == "__main__":
    sys.exit(main())
