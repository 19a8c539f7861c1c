#!/usr/bin/env bash
# A backup killed at any moment leaves nothing behind that the next runs do not
# find. On a fresh copy of the sample system (scripts/sample-work.sh), express
# backups of the profile "Sample" by vdlcli are killed with SIGKILL at KILLS
# points spread over a backup's run: kill n of KILLS comes n/(KILLS+1) of the
# way through the shortest uninterrupted backup seen so far (a backup that ends
# before its kill point shortens that measure, and the point is tried again).
# The whole process group goes (vdlcli and the archiver it started), as when
# the machine stops.
# After each kill: `vdlcli list`, `vdlcli delete --orphans`, and a new backup
# that must succeed. At the end:
#   - every file in the folder of copies is named by a copy (its descriptor,
#     or an archive that a descriptor names);
#   - the temporary folder holds nothing of a run (list files, staging folders);
#   - every copy passes `vdlcli verify COPY --chain`.
# Prints the figures and exits 1 when a check fails.
#
# Not part of CI: it makes two dozen backups and verifies every copy (minutes).
# Run it by hand:
#   scripts/kill-backup.sh [KILLS]           (default 10)
# Environment: VDL_BUILD (default build/default, vdlcli and vdlsample built
# there when missing), VDL_SAMPLE (the sample, default $VDL_BUILD/../sample,
# made when missing), VDL_KILL_WORK (the scratch copy, default
# build/kill-backup; remade at every run).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

KILLS=${1:-10}
BIN=$(realpath -m "${VDL_BUILD:-build/default}")
SAMPLE=$(realpath -m "${VDL_SAMPLE:-$BIN/../sample}")
WORK=$(realpath -m "${VDL_KILL_WORK:-build/kill-backup}")

if [ ! -x "$BIN/src/cli/vdlcli" ] || [ ! -x "$BIN/tools/sample/vdlsample" ]; then
  if [ "$BIN" = "$ROOT/build/default" ]; then
    cmake --preset default >/dev/null
  fi
  cmake --build "$BIN" --target vdlcli vdlsample || exit 2
fi

source scripts/sample-work.sh
COPIES=$WORK/prefix/drive_c/Copies
WINDOWS=$WORK/prefix/drive_c/WINDOWS
PFILES="$WORK/prefix/drive_c/Program Files"
LOGS=$WORK/logs
mkdir -p "$LOGS"
vdlcli() { "$BIN/src/cli/vdlcli" --home "$WORK/program" "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Every backup has something to pack: a changed file in each tree and a new one.
round=0
change_files() {
  round=$((round + 1))
  printf 'round %d\r\n' "$round" >>"$WINDOWS/WIN.INI"
  printf 'round %d\r\n' "$round" >"$PFILES/kill-round-$round.txt"
}

# An uninterrupted backup; its duration in ms goes to $duration.
duration=0
backup() {
  local log=$1 start status
  start=$(now_ms)
  vdlcli backup Sample >"$log" 2>&1
  status=$?
  duration=$(($(now_ms) - start))
  if [ "$status" -ne 0 ]; then
    echo "   backup ended with status $status (log $log):"
    sed 's/^/     /' "$log" | tail -n 20
  fi
  return "$status"
}

failures=0
finding() {
  echo "!! $*"
  failures=$((failures + 1))
}

echo "== Work folder $WORK, $KILLS kills"
change_files
backup "$LOGS/first.log" || finding "the first full backup failed"
change_files
backup "$LOGS/reference.log" || finding "the reference backup failed"
echo "   an uninterrupted incremental backup takes ${duration} ms"

kills=0
ended_before=0
leftovers=0
removed=0
shortest=$duration
for n in $(seq 1 "$KILLS"); do
  for attempt in 1 2 3; do
    delay=$((shortest * n / (KILLS + 1)))
    change_files
    # setsid: the backup leads a process group of its own, killed whole.
    start=$(now_ms)
    setsid "$BIN/src/cli/vdlcli" --home "$WORK/program" backup Sample \
      >"$LOGS/killed-$n-$attempt.log" 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    ran=$(($(now_ms) - start))
    # Nothing of the group runs on when the next command starts.
    while kill -0 -- "-$pid" 2>/dev/null; do sleep 0.05; done
    [ "$status" -eq 137 ] && break
    ended_before=$((ended_before + 1))
    echo "   kill $n: the backup ended (status $status) before its kill at ${delay} ms"
    [ "$ran" -lt "$shortest" ] && shortest=$ran
  done
  if [ "$status" -eq 137 ]; then
    kills=$((kills + 1))
    what="killed after ${delay} ms"
  else
    what="not killed"
  fi

  vdlcli list >"$LOGS/list-$n.log" 2>&1 || finding "list after kill $n failed"
  found=$(awk '/^Left by failed runs/ {on = 1; next} on && /^  / {c++} END {print c + 0}' \
    "$LOGS/list-$n.log")
  vdlcli delete --orphans >"$LOGS/orphans-$n.log" 2>&1 ||
    finding "delete --orphans after kill $n failed: $(tail -n 3 "$LOGS/orphans-$n.log")"
  gone=$(grep -c '^Deleted ' "$LOGS/orphans-$n.log")
  leftovers=$((leftovers + found))
  removed=$((removed + gone))
  change_files
  backup "$LOGS/after-$n.log" || finding "the backup after kill $n failed"
  [ "$duration" -lt "$shortest" ] && shortest=$duration
  echo "   kill $n: $what; list showed $found left, delete --orphans removed $gone;" \
    "next backup ${duration} ms"
done

echo "== Folder of copies"
declare -A named=()
copies=()
for bcu in "$COPIES"/*.bcu; do
  [ -e "$bcu" ] || continue
  name=$(basename "$bcu" .bcu)
  copies+=("$name")
  named["${name,,}.bcu"]=1
  while IFS= read -r archive; do
    archive=${archive%$'\r'}
    archive=${archive#\"}
    archive=${archive%\"}
    [ -n "$archive" ] && named["${archive,,}"]=1
  done < <(grep -a -E '^ArchiveName(Windows|PFiles)=' "$bcu" | cut -d= -f2-)
done
unnamed=0
while IFS= read -r -d '' entry; do
  file=$(basename "$entry")
  if [ -z "${named[${file,,}]:-}" ]; then
    finding "named by no copy: $entry"
    unnamed=$((unnamed + 1))
  fi
done < <(find "$COPIES" -mindepth 1 -maxdepth 1 -print0)
echo "   ${#copies[@]} copies, $unnamed entries named by no copy"

echo "== Temporary folder"
left_in_temp=0
while IFS= read -r -d '' entry; do
  finding "left in the temporary folder: $entry"
  left_in_temp=$((left_in_temp + 1))
done < <(find "$TMPDIR" -mindepth 1 -maxdepth 1 -print0)
echo "   $left_in_temp entries left"

echo "== Verifying every copy with its chain"
verified=0
for name in "${copies[@]}"; do
  if vdlcli verify "$name" --chain >"$LOGS/verify-$name.log" 2>&1; then
    verified=$((verified + 1))
  else
    finding "verify $name --chain: $(tail -n 5 "$LOGS/verify-$name.log" | tr '\n' ' ')"
  fi
done

echo
echo "kills: $kills of $KILLS (backups that ended before their kill point: $ended_before)"
echo "leftovers listed: $leftovers"
echo "orphans removed: $removed"
echo "copies: ${#copies[@]}, verified: $verified"
echo "files named by no copy: $unnamed"
echo "left in the temporary folder: $left_in_temp"
echo "findings: $failures (logs in $LOGS)"
[ "$failures" -eq 0 ]
