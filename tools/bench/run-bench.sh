#!/usr/bin/env bash
# Builds vdlbench in the release preset and runs it with the given options,
# e.g. `tools/bench/run-bench.sh --files 5000 --folders 500` for a quick look.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target vdlbench
exec build/default/tools/bench/vdlbench "$@"
