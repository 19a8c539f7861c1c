#!/usr/bin/env bash
# Builds vdlbench (with vdlwalk and vdlcli) in the release preset and runs it
# with the given options, e.g. `tools/bench/run-bench.sh --quick` for a smoke
# check on a small tree, or `--sweep 10000,50000,200000` for linearity.
# With --trees first, the folder tree's benchmark (vdltreebench) runs instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
if [[ "${1:-}" == --trees ]]; then
  shift
  cmake --build --preset default --target vdltreebench
  exec build/default/tools/bench/vdltreebench "$@"
fi
cmake --build --preset default --target vdlbench
exec build/default/tools/bench/vdlbench "$@"
