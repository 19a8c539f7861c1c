#!/usr/bin/env bash
# Pictures of the wizard's windows for the documentation: on a scratch copy of
# the sample system with two copies (a full one and an incremental one made by
# vdlcli), tools/screens writes docs/screens/start.png, about.png,
# manager.png, forget.png (its "Delete old copies..."), the restore page's
# four tabs (restore-*.png), the settings dialog's tabs (settings-*.png),
# archiver editor (archiver.png) and schedule editor (schedule-editor*.png),
# and progress.png and progress-done.png of an express backup that a waiting
# stand-in archiver holds mid-way. Runs under Xvfb when xvfb-run is there,
# else offscreen.
# VDL_PRESET chooses the build (default: "default"). VDL_SCREEN_SCALE=2 takes
# them at scale 2 (QT_SCALE_FACTOR) into docs/screens/scale2, on the same
# 1280x1024 screen, where the wizard has 640 by 512 pixels of room.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

PRESET=${VDL_PRESET:-default}
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" --target vdlcli vdlsample vdlscreens

BIN=$ROOT/build/$PRESET
SAMPLE=${VDL_SAMPLE:-$ROOT/build/sample}
WORK=$ROOT/build/screens
OUT=$ROOT/docs/screens
SCALE=${VDL_SCREEN_SCALE:-1}
if [ "$SCALE" != 1 ]; then
  OUT=$OUT/scale$SCALE
  export QT_SCALE_FACTOR=$SCALE
fi

# A fresh copy every run: the pictures do not depend on earlier runs.
source scripts/sample-work.sh
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
vdlcli() { "$BIN/src/cli/vdlcli" --home "$WORK/program" "$@"; }

echo "== Two copies of the profile Sample"
vdlcli backup Sample
printf '[windows]\r\nload=changed.exe\r\n' > "$WORK/prefix/drive_c/WINDOWS/WIN.INI"
vdlcli backup Sample
LATEST=$(basename "$(ls -t "$WORK/prefix/drive_c/Copies/"*.bcu | head -n 1)" .bcu)

# The express backup of the progress pictures has a changed file to pack.
printf '[control]\r\nchanged=1\r\n' > "$WORK/prefix/drive_c/WINDOWS/CONTROL.INI"

echo "== Pictures in $OUT"
mkdir -p "$OUT"
# The setup window lists the user's home folder: a scratch one, so the
# pictures show nothing of the machine they were made on.
mkdir -p "$WORK/home/Documents" "$WORK/home/.local/share" "$WORK/home/Desktop"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config"
run=("$BIN/tools/screens/vdlscreens" --home "$WORK/program" --out "$OUT" --select "$LATEST")
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  QT_QPA_PLATFORM=offscreen "${run[@]}"
fi
