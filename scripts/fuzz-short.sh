#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target briefly on a scratch copy of
# its seed corpus and crash inputs. Fails on the first finding.
#   scripts/fuzz-short.sh [seconds per target, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${1:-15}"
cmake --preset fuzz
cmake --build --preset fuzz

export WINEDEBUG=-all
build="$PWD/build/fuzz"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for dir in tests/fuzz/*/corpus; do
  target="$(basename "$(dirname "$dir")")"
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts" "$scratch/$target/cwd"
  cp -r "$dir/." "$scratch/$target/corpus/"
  cp -r "tests/fuzz/$target/crashes/." "$scratch/$target/corpus/"
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  # From an empty working folder: the targets look for programs in it.
  if ! (cd "$scratch/$target/cwd" && exec "$build/tests/fuzz/fuzz_$target" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$target/artifacts/" "$scratch/$target/corpus") \
      >"$scratch/$target/log" 2>&1; then
    tail -n 60 "$scratch/$target/log"
    echo "fuzz: $target found a fault; the input is kept in tests/fuzz/$target/crashes:" >&2
    mkdir -p "tests/fuzz/$target/crashes"
    cp "$scratch/$target/artifacts/"* "tests/fuzz/$target/crashes/" 2>/dev/null || true
    ls "tests/fuzz/$target/crashes" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$scratch/$target/log" || true
done
