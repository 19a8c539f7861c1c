#!/usr/bin/env bash
# Builds the ThreadSanitizer preset (only test_wizard and what it needs) and
# runs the job thread's tests under it: the runner, and the progress page
# with its jobs on the worker. Any report of a data race fails.
#   scripts/tsan.sh [gtest filter, default: the job thread's tests]
set -euo pipefail
cd "$(dirname "$0")/.."

FILTER="${1:-JobRunner*:ProgressPageTest*:*/DisplayTest.*:*/EndTest.*}"
cmake --preset tsan
cmake --build --preset tsan -j2

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
exec build/tsan/tests/test_wizard --gtest_filter="$FILTER"
