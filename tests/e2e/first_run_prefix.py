#!/usr/bin/python3
"""The first run of a new user on a real Wine prefix, through vdl's windows
alone: a prefix made by `wineboot -i`, with a 64-bit program, a 32-bit
program, shared program data, a user's settings file and a registry key of
its own, and a vdl that has never started.

With nothing set up, "Next >" goes from the start page to the backup page
(the folder of copies is the one the first start proposes, the copy is
named by the day, and with no distribution catalogue in the prefix the
distribution option is off), and "Start" makes a copy and a profile of the
proposed name. Then the programs, the settings and the key are
deleted, a wineserver of the prefix is left running, and the copy is
restored from the restore page: the page asks to end the prefix's programs,
Yes lets the restore go on, and afterwards every file is back and
`wine reg query` finds the key again.

The archiver stays the default entry; only a stand-in for 7z, first on the
PATH, tells 7-Zip to store, which keeps the run short.

With VDL_E2E_PICTURES set to a folder and ImageMagick's `import` installed,
pictures of the screen are written there at each step.

Usage: first_run_prefix.py <path of vdl>
Exits 77 when pyatspi or Wine is missing, so that CTest reports the test as
skipped.
"""

import os
import re
import shutil
import subprocess
import sys

try:
    import pyatspi
except ImportError:
    print("pyatspi is missing: the end-to-end test is skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Scratch, copies_in, find_all, find_one, has_state, make_environment,  # noqa: E402
                     press, press_when_enabled, wait_for)

WINE_TIMEOUT = 300  # seconds for wineboot -i on a loaded machine

APP_FILES = {
    "drive_c/Program Files/VardelApp/app.exe": b"p" * 4000,
    "drive_c/Program Files (x86)/VardelApp32/app32.exe": b"3" * 3000,
    "drive_c/ProgramData/VardelApp/shared.dat": b"shared",
}
KEY = "HKCU\\Software\\VardelApp"


def wine_environment(prefix):
    env = dict(os.environ)
    env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="})
    return env


def wine(prefix, *args):
    """One of Wine's programs for the prefix; its exit code."""
    return subprocess.run(list(args), env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=WINE_TIMEOUT).returncode


def wine_and_wait(prefix, *args):
    """A Wine command, then the wait for its session to end and save."""
    rc = wine(prefix, *args)
    wine(prefix, "wineserver", "-w")
    return rc


def server_folder(prefix):
    """Debian's Wine names the prefix's server folder in its file
    "wineserver": it goes with the prefix."""
    try:
        with open(os.path.join(prefix, "wineserver")) as f:
            name = f.read().strip()
    except OSError:
        return None
    return os.path.join("/tmp", name) if re.fullmatch(r"wine-[A-Za-z0-9]{6}", name) else None


def user_folder(prefix):
    users = os.path.join(prefix, "drive_c", "users")
    for name in sorted(os.listdir(users)):
        if name != "Public":
            return os.path.join(users, name)
    raise AssertionError("no user folder in " + users)


class Pictures:
    """Pictures of the screen at each step, when asked for."""

    def __init__(self):
        self.folder = os.environ.get("VDL_E2E_PICTURES")
        self.tool = shutil.which("import")
        if self.folder:
            os.makedirs(self.folder, exist_ok=True)

    def take(self, name):
        if self.folder and self.tool:
            subprocess.run([self.tool, "-window", "root",
                            os.path.join(self.folder, "first-run-%s.png" % name)], check=False)


def answer_box(app, fragment, button, seen=lambda: None):
    """Waits for a message box whose text holds `fragment`, calls `seen`, and
    presses one of its buttons."""
    def box():
        for role in ("dialog", "alert"):
            for b in find_all(app, role):
                text = " ".join(label.name for label in find_all(b, "label"))
                if fragment in text:
                    return b
        return None

    found = wait_for('the question "%s"' % fragment, box)
    seen()
    press(wait_for('its button "%s"' % button, lambda: find_one(found, "push button", button)))
    wait_for("the question to close", lambda: box() is None)


def end_prefix(prefix):
    """Ends the prefix's wineserver and removes its folder of the server."""
    if os.path.exists(prefix):
        wine(prefix, "wineserver", "-k")
        wine(prefix, "wineserver", "-w")
        folder = server_folder(prefix)
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    vdl = sys.argv[1]
    for program in ("wine", "wineboot", "wineserver", "7z"):
        if not shutil.which(program):
            print("%s is missing: the end-to-end test is skipped" % program)
            return 77
    pictures = Pictures()
    with Scratch() as scratch:
        work = scratch.work
        prefix = os.path.join(work, "prefix")
        scratch.at_end(lambda: end_prefix(prefix))
        assert wine(prefix, "wineboot", "-i") == 0, "wineboot -i failed"
        wine(prefix, "wineserver", "-w")
        assert os.path.exists(os.path.join(prefix, "system.reg"))

        # What a user's prefix holds besides Wine's own files.
        settings_file = os.path.join(user_folder(prefix), "AppData", "Roaming", "VardelApp",
                                     "settings.ini")
        files = {os.path.join(prefix, path): data for path, data in APP_FILES.items()}
        files[settings_file] = b"[Game]\r\nLevel=7\r\n"
        for path, data in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        assert wine_and_wait(prefix, "wine", "reg", "add", KEY, "/v", "Level", "/d", "7",
                             "/f") == 0

        # A vdl that never started, in a program folder of its own.
        program = os.path.join(work, "program")
        os.makedirs(program)
        shutil.copy2(vdl, os.path.join(program, "vdl"))
        env = make_environment(work)
        store = os.path.join(work, "bin", "7z")
        with open(store, "w") as f:
            f.write('#!/bin/sh\nif [ "$1" = a ]; then exec %s "$@" -mx0; fi\nexec %s "$@"\n'
                    % (shutil.which("7z"), shutil.which("7z")))
        os.chmod(store, 0o755)
        copies = os.path.join(env["XDG_DATA_HOME"], "vardel", "copies")

        s = scratch.start(program, env)
        pictures.take("1-start")

        # The backup page comes with nothing set up.
        s.choose("Making of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        wait_for("the backup page", lambda: find_one(s.app, "page tab", "Files"))
        s.no_box()
        distribution = wait_for("the distribution option", lambda: find_one(
            s.app, "check box", "Do not copy files if they exist in distribution Windows"))
        assert not has_state(distribution, pyatspi.STATE_CHECKED), \
            "a prefix has no distribution: the option must start off"
        pictures.take("2-backup-page")
        press_when_enabled(s.app, "push button", "Start")
        # The first backup makes a profile for express backups: the name the
        # page proposes is taken as it is.
        answer_box(s.app, "Specify a name of the profile", "Add",
                   lambda: pictures.take("3-profile"))
        s.wait_for_end("the first backup of the prefix")
        pictures.take("4-backup-done")
        made = copies_in(copies)
        assert len(made) == 1, made
        s.to_start_page()

        # The user's programs, settings and key are lost.
        for path in files:
            os.remove(path)
        assert wine_and_wait(prefix, "wine", "reg", "delete", KEY, "/f") == 0
        assert wine_and_wait(prefix, "wine", "reg", "query", KEY) != 0
        # A program of the prefix still runs: its wineserver holds the
        # registry, and the restore must not write under it.
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=wine_environment(prefix),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        s.choose("Restoration of backup copy Windows")
        press_when_enabled(s.app, "push button", "Next >")
        wait_for("the restore page", lambda: find_one(s.app, "page tab", "General"))
        s.choose_copy(made[0])
        pictures.take("5-restore-page")
        press_when_enabled(s.app, "push button", "Start")
        answer_box(s.app, "End the programs of the prefix now?", "Yes",
                   lambda: pictures.take("6-end-programs"))
        s.wait_for_end("the restore of the prefix")
        pictures.take("7-restore-done")
        wait_for("the prefix's wineserver to end", lambda: server.poll() is not None)

        for path, data in files.items():
            assert os.path.exists(path), "not restored: " + path
            with open(path, "rb") as f:
                assert f.read() == data, "other content: " + path
        assert wine_and_wait(prefix, "wine", "reg", "query", KEY, "/v", "Level") == 0, \
            "the registry key did not come back"

        s.close()
        print("e2e: first backup of a new prefix with the defaults, then its programs, "
              "settings and registry key restored from %s" % made[0])
        return 0


if __name__ == "__main__":
    sys.exit(main())
