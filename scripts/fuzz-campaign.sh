#!/usr/bin/env bash
# The long fuzz campaign: runs each fuzz target at low priority for a number
# of executions, FUZZ_JOBS targets at once (the longest first), and reports
# executions, executions per second and findings per target. Detaches itself;
# follow it in the log folder.
#
#   scripts/fuzz-campaign.sh [target ...]       (default: every target)
#
# Environment: FUZZ_LOG_DIR (default /work/fuzz-logs), RUNS_MEMORY (targets
# that work in memory, default 10000000), RUNS_FILES (targets that write files,
# default 1000000), FUZZ_JOBS (fuzzers at once, default 2), FUZZ_BUILD
# (default build/fuzz; built with the fuzz preset when missing). Each target's
# corpus grows in $FUZZ_LOG_DIR/<target>/corpus, seeded from
# tests/fuzz/<target>; findings go to $FUZZ_LOG_DIR/<target>/.
set -euo pipefail
SELF="$(realpath "$0")"
cd "$(dirname "$SELF")/.."

LOG_DIR="$(realpath -m "${FUZZ_LOG_DIR:-/work/fuzz-logs}")"
RUNS_MEMORY="${RUNS_MEMORY:-10000000}"
RUNS_FILES="${RUNS_FILES:-1000000}"
JOBS="${FUZZ_JOBS:-2}"
BUILD="$(realpath -m "${FUZZ_BUILD:-build/fuzz}")"
MEMORY_TARGETS=" mask "
# The order of the default run: the longest first, so that the fuzzers that
# run at once end at about the same time.
LONGEST_FIRST="descriptor settings reg inibath mask cab"

if [ -z "${FUZZ_CAMPAIGN_CHILD:-}" ]; then
  mkdir -p "$LOG_DIR"
  FUZZ_CAMPAIGN_CHILD=1 setsid nohup "$SELF" "$@" >"$LOG_DIR/campaign.log" 2>&1 &
  echo "$!" >"$LOG_DIR/campaign.pid"
  echo "fuzz campaign started (pid $!, also its process group; stop it with" \
    "kill -- -$!); summary in $LOG_DIR/summary.txt, log in $LOG_DIR/campaign.log"
  exit 0
fi

# setsid gave the campaign a scheduling group of its own, in which nice alone
# does not yield to other sessions: lower the whole group's weight too.
echo 19 >/proc/self/autogroup 2>/dev/null || true

if [ ! -d "$BUILD/tests/fuzz" ]; then
  cmake --preset fuzz
  nice cmake --build --preset fuzz -j2
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for target in $LONGEST_FIRST; do
    [ -d "tests/fuzz/$target/corpus" ] && targets+=("$target")
  done
  for dir in tests/fuzz/*/corpus; do
    target="$(basename "$(dirname "$dir")")"
    case " $LONGEST_FIRST " in *" $target "*) ;; *) targets+=("$target") ;; esac
  done
fi

export WINEDEBUG=-all
summary="$LOG_DIR/summary.txt"
echo "# $(date -u +%FT%TZ) target executions exec/s result ($JOBS at once)" >>"$summary"

run_target() {
  local target="$1" runs="$RUNS_FILES" work log status executed speed result
  case "$MEMORY_TARGETS" in *" $target "*) runs="$RUNS_MEMORY" ;; esac
  work="$LOG_DIR/$target"
  mkdir -p "$work/corpus"
  cp -rn "tests/fuzz/$target/corpus/." "$work/corpus/"
  cp -rn "tests/fuzz/$target/crashes/." "$work/corpus/"
  # An empty working folder: the targets look for programs in it.
  rm -rf "$work/cwd"
  mkdir -p "$work/cwd"
  log="$work/run-$(date -u +%Y%m%dT%H%M%S).log"
  echo "$(date -u +%T) $target: $runs executions, log $log"
  status=0
  (cd "$work/cwd" && exec nice -n 19 "$BUILD/tests/fuzz/fuzz_$target" -runs="$runs" \
    -print_final_stats=1 -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$work/" \
    "$work/corpus") >"$log" 2>&1 || status=$?
  executed="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' | tail -1)"
  speed="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{print $2}' | tail -1)"
  # libFuzzer ends an interrupted run (SIGINT) with status 72.
  if [ "$status" -eq 0 ]; then
    result="no finding"
  elif [ "$status" -eq 72 ]; then
    result="interrupted, no finding"
  else
    result="FINDING (status $status, see $log)"
  fi
  echo "$target ${executed:-?} ${speed:-?} $result" | tee -a "$summary"
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait
echo "$(date -u +%T) campaign done"
