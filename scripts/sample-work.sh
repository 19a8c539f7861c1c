# Sourced by the scripts that work on the sample system: makes the sample in
# $SAMPLE when it is missing (with the generator of $BIN), puts a fresh copy of
# it in $WORK, so a run can be repeated, and points Wine and the temporary
# folder into that copy.
if [ ! -f "$SAMPLE/vdlsample.txt" ]; then
  echo "== Making the sample system in $SAMPLE"
  "$BIN/tools/sample/vdlsample" "$SAMPLE"
fi
rm -rf "$WORK"
cp -a "$SAMPLE" "$WORK"
export WINEPREFIX=$WORK/prefix
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
