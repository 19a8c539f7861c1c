#!/usr/bin/env bash
# The long fuzz campaign: runs each fuzz target, one after the other and at low
# priority, for a number of executions, and reports executions, executions per
# second and findings per target. Detaches itself; follow it in the log folder.
#
#   scripts/fuzz-campaign.sh [target ...]       (default: every target)
#
# Environment: FUZZ_LOG_DIR (default /work/fuzz-logs), RUNS_MEMORY (targets
# that work in memory, default 10000000), RUNS_FILES (targets that write files,
# default 1000000), FUZZ_BUILD (default build/fuzz; built with the fuzz preset
# when missing). Each target's corpus grows in $FUZZ_LOG_DIR/<target>/corpus,
# seeded from tests/fuzz/<target>; findings go to $FUZZ_LOG_DIR/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

LOG_DIR="${FUZZ_LOG_DIR:-/work/fuzz-logs}"
RUNS_MEMORY="${RUNS_MEMORY:-10000000}"
RUNS_FILES="${RUNS_FILES:-1000000}"
BUILD="${FUZZ_BUILD:-build/fuzz}"
MEMORY_TARGETS=" mask "

if [ -z "${FUZZ_CAMPAIGN_CHILD:-}" ]; then
  mkdir -p "$LOG_DIR"
  FUZZ_CAMPAIGN_CHILD=1 nohup "$0" "$@" >"$LOG_DIR/campaign.log" 2>&1 &
  echo "fuzz campaign started (pid $!); summary in $LOG_DIR/summary.txt, log in $LOG_DIR/campaign.log"
  exit 0
fi

if [ ! -d "$BUILD/tests/fuzz" ]; then
  cmake --preset fuzz
  nice cmake --build --preset fuzz
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/*/corpus; do targets+=("$(basename "$(dirname "$dir")")"); done
fi

export WINEDEBUG=-all
summary="$LOG_DIR/summary.txt"
echo "# $(date -u +%FT%TZ) target executions exec/s result" >>"$summary"
for target in "${targets[@]}"; do
  runs="$RUNS_FILES"
  case "$MEMORY_TARGETS" in *" $target "*) runs="$RUNS_MEMORY" ;; esac
  work="$LOG_DIR/$target"
  mkdir -p "$work/corpus"
  cp -rn "tests/fuzz/$target/corpus/." "$work/corpus/"
  cp -rn "tests/fuzz/$target/crashes/." "$work/corpus/"
  log="$work/run-$(date -u +%Y%m%dT%H%M%S).log"
  echo "$(date -u +%T) $target: $runs executions, log $log"
  status=0
  nice -n 19 "$BUILD/tests/fuzz/fuzz_$target" -runs="$runs" -print_final_stats=1 \
    -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$work/" "$work/corpus" >"$log" 2>&1 ||
    status=$?
  executed="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)"
  speed="$(grep -o 'stat::average_exec_per_sec: [0-9]*' "$log" | awk '{print $2}' | tail -1)"
  if [ "$status" -eq 0 ]; then result="no finding"; else result="FINDING (status $status, see $log)"; fi
  echo "$target ${executed:-?} ${speed:-?} $result" | tee -a "$summary"
done
