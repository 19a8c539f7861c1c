#!/usr/bin/env bash
# Vardel's main job, without a display: on the sample system it makes an
# express backup, changes a few files, makes a second, incremental backup,
# restores the chain over a damaged scratch copy of the system, and shows that
# the restored trees equal the originals.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vdlcli vdlsample

BIN=$ROOT/build/default
SAMPLE=${VDL_SAMPLE:-$ROOT/build/sample}
WORK=$ROOT/build/main-job

# Every run works on a fresh copy of the sample, so it can be repeated.
source scripts/sample-work.sh
WINDOWS=$WORK/prefix/drive_c/WINDOWS
PFILES="$WORK/prefix/drive_c/Program Files"
vdlcli() { "$BIN/src/cli/vdlcli" --home "$WORK/program" "$@"; }

echo "== Express backup of the profile Sample"
vdlcli backup Sample

echo "== Changing a few files"
printf '[windows]\r\nload=changed.exe\r\n' > "$WINDOWS/WIN.INI"
printf 'a new tool\r\n' > "$PFILES/new tool.txt"
echo "one more line" >> "$(find "$PFILES" -type f -name '*.txt' | sort | head -n 1)"

echo "== Second, incremental express backup"
vdlcli backup Sample

echo "== The copies"
vdlcli list
LATEST=$(ls -t "$WORK/prefix/drive_c/Copies/"*.bcu | head -n 1)
LATEST=$(basename "$LATEST" .bcu)
vdlcli show "$LATEST"

echo "== Restoring $LATEST over a damaged scratch copy of the system"
SCRATCH=$WORK/prefix/drive_c/Scratch
mkdir -p "$SCRATCH"
cp -a "$WINDOWS" "$SCRATCH/WINDOWS"
cp -a "$PFILES" "$SCRATCH/Program Files"
# Damage: files removed, changed, emptied.
find "$SCRATCH" -type f -iname '*.dll' | sort | head -n 5 | xargs -r rm -f
find "$SCRATCH" -type f -iname '*.ini' | sort | head -n 3 | while read -r f; do echo damaged > "$f"; done
find "$SCRATCH/Program Files" -type f | sort | head -n 3 | while read -r f; do : > "$f"; done
vdlcli restore "$LATEST" --windows "$SCRATCH/WINDOWS" --pfiles "$SCRATCH/Program Files" --quick --crc

echo "== Comparing the restored trees with the originals"
diff -r "$WINDOWS" "$SCRATCH/WINDOWS"
diff -r "$PFILES" "$SCRATCH/Program Files"
echo "The restored trees equal the originals."
