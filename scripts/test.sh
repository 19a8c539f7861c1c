#!/usr/bin/env bash
# Sets up a fresh machine, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The layout first: a file that clang-format 14 would change fails the run.
bash scripts/format-check.sh
# Repeated runs on one machine reuse earlier compilations (the test, fuzz and
# race-checker builds compile the same sources three times).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
cmake --preset test
cmake --build --preset test
# Tests drive real Wine prefixes; keep Wine quiet and without its add-on installers.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ctest --preset test -j 2
# As root, the tests that skip under root run again as an unprivileged user.
bash scripts/test-unprivileged.sh build/test
# The job runner's tests under ThreadSanitizer: its own build of what they need.
bash scripts/tsan.sh

# Short fuzz runs: the libFuzzer build, then every target for a few seconds on
# a scratch copy of its corpus, so that CI never grows the checked-in corpus.
bash scripts/fuzz-short.sh

# The Debian package: a release build as a packager makes it (warnings are not
# errors there), CPack, and `dpkg-deb -c` against what `cmake --install`
# installs.
bash scripts/package.sh
