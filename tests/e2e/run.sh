#!/bin/sh
# Runs one end-to-end script under Xvfb, on a session bus of its own with the
# accessibility bus started on it. Exits 77 (skipped) without pyatspi.
# Usage: run.sh <script.py> <arguments...>
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "pyatspi is missing: the end-to-end test is skipped"
    exit 77
fi
exec xvfb-run -a dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    /usr/bin/python3 "$@"
    rc=$?
    kill "$launcher" 2>/dev/null
    wait "$launcher" 2>/dev/null
    exit "$rc"' run.sh "$@"
