#!/usr/bin/env bash
# Builds vdlbench in the release preset and runs it with the given options,
# e.g. `tools/bench/run-bench.sh --files 5000 --folders 500` for a quick look.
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
