#!/usr/bin/env bash
# The folder of copies on a FUSE mount that keeps no permissions and no
# extended attributes: `rclone mount` of a local remote. On the sample system
# a copy is made there, checked, read back through a fresh mount and
# restored over damaged trees. Skipped (status 77) where rclone or FUSE is
# not available.
# Usage: fuse-copies.sh VDLSAMPLE VDLCLI
set -euo pipefail
sample=$1
vdlcli=$2

skip() {
  echo "SKIP: $*"
  exit 77
}
command -v rclone >/dev/null || skip "rclone is not installed"
[ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse is not available"
unmount=$(command -v fusermount3 || command -v fusermount || true)
[ -n "$unmount" ] || skip "fusermount is not installed"

work=$(mktemp -d)
copies="$work/sample/prefix/drive_c/Copies"
mounted=0
cleanup() {
  if [ "$mounted" = 1 ]; then "$unmount" -u "$copies" 2>/dev/null || "$unmount" -uz "$copies" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$sample" "$work/sample" >/dev/null
mkdir -p "$work/remote" "$copies" "$work/tmp" "$work/home"

# rclone writes whole files only; programs that write into a file at places
# of their choice (7-Zip writes an archive's header last) need its cache of
# written files. Files go to the remote as soon as they are closed.
mount_copies() {
  rclone mount "$work/remote" "$copies" --config /dev/null --cache-dir "$work/cache" \
    --vfs-cache-mode writes --vfs-write-back 0s --daemon >"$work/rclone.log" 2>&1 ||
    skip "rclone mount failed: $(cat "$work/rclone.log")"
  for _ in $(seq 50); do
    if grep -q " $copies fuse.rclone " /proc/mounts; then
      mounted=1
      return
    fi
    sleep 0.2
  done
  skip "rclone mount did not come up"
}
# rclone finishes its uploads after the unmount: wait for it to end.
unmount_copies() {
  "$unmount" -u "$copies"
  mounted=0
  for _ in $(seq 100); do
    pgrep -f "rclone mount $work/remote " >/dev/null || return 0
    sleep 0.1
  done
}
mount_copies

# The mount keeps no permissions and no extended attributes.
echo probe >"$copies/probe"
chmod 600 "$copies/probe"
perms=$(stat -c %a "$copies/probe")
[ "$perms" != 600 ] || { echo "the mount keeps permissions: not the mount this test is for"; exit 1; }
if command -v setfattr >/dev/null && setfattr -n user.vardel -v 1 "$copies/probe" 2>/dev/null; then
  echo "the mount keeps extended attributes: not the mount this test is for"
  exit 1
fi
rm "$copies/probe"

export WINEPREFIX="$work/sample/prefix" TMPDIR="$work/tmp" HOME="$work/home"
run() { "$vdlcli" --home "$work/sample/program" "$@"; }

c="$work/sample/prefix/drive_c"
# The trees as they are, but for the registry snapshot a backup refreshes.
trees() {
  (cd "$c" && find WINDOWS "Program Files" -type f ! -path 'WINDOWS/WineRegistry/*' -print0 |
    sort -z | xargs -0 md5sum)
}
trees >"$work/before.txt"

run backup Sample
copy=$(cd "$copies" && ls -- *.bcu | head -n 1)
copy=${copy%.bcu}
[ -n "$copy" ] || { echo "no copy was made on the mount"; exit 1; }
run verify "$copy"

# Through a fresh mount: what was written reached the remote whole.
unmount_copies
[ -f "$work/remote/$copy.bcu" ] || { echo "the copy is not on the remote"; exit 1; }
mount_copies
run verify "$copy" --chain

# Damage: a file changed, one removed; the restore puts them back, each
# checked against its recorded CRC-32.
echo damaged >"$c/WINDOWS/WIN.COM"
rm -f "$c/WINDOWS/PROTOCOL.INI"
run restore "$copy" --crc
trees >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt"; then
  echo "the restored trees differ from those backed up"
  exit 1
fi

# A second copy based on the first, then the lock file is gone again.
run backup Sample
[ "$(cd "$copies" && ls -- *.bcu | wc -l)" = 2 ] || { echo "the second copy is missing"; exit 1; }
[ ! -e "$copies/vdl-copies.lock" ] || { echo "the lock of the folder of copies stayed"; exit 1; }

# The mount vanishes during a run, its server gone as when a network drops:
# the archiver (here 7-Zip behind a stand-in that ends rclone first) cannot
# write, and the backup stops on an error with status 1 and says so. Mounted
# again, the copies are those of before, and a backup works again.
mkdir -p "$work/bin"
real7z=$(command -v 7z)
cat >"$work/bin/7z" <<EOF
#!/bin/sh
case "\$1" in
a) pkill -KILL -f "rclone mount $work/remote " || true
   for _ in \$(seq 50); do pgrep -f "rclone mount $work/remote " >/dev/null || break; sleep 0.1; done ;;
esac
exec "$real7z" "\$@"
EOF
chmod +x "$work/bin/7z"
echo "a file to archive" >"$c/WINDOWS/vanish.txt"
# rclone uploads what was closed after the close: the copies so far are on
# the remote before its server is ended.
for _ in $(seq 100); do
  [ "$(cd "$work/remote" && ls -- *.bcu 2>/dev/null | wc -l)" = 2 ] && break
  sleep 0.1
done
# The 7-Zip entry of the settings names the stand-in for this run.
ini="$work/sample/program/vdl.ini"
cp "$ini" "$work/vdl.ini.kept"
sed -i "0,/^Path=.*7z.*/s||Path=$work/bin/7z\r|" "$ini"
grep -q "^Path=$work/bin/7z" "$ini" || { echo "the 7-Zip entry was not found in $ini"; exit 1; }
set +e
run backup Sample >"$work/vanished.txt" 2>&1
status=$?
set -e
cp "$work/vdl.ini.kept" "$ini"
cat "$work/vanished.txt"
[ "$status" = 1 ] || { echo "a vanished mount gave status $status, not 1"; exit 1; }
grep -q "Transport endpoint is not connected" "$work/vanished.txt" &&
  grep -q "Error of making the archive" "$work/vanished.txt" || { echo "no error said why the run stopped"; exit 1; }
"$unmount" -uz "$copies" 2>/dev/null || true
mounted=0
mount_copies
[ "$(cd "$copies" && ls -- *.bcu | wc -l)" = 2 ] || { echo "the copies changed"; ls -la "$copies"; exit 1; }
run list
run backup Sample
[ "$(cd "$copies" && ls -- *.bcu | wc -l)" = 3 ] || { echo "no backup after the mount came back"; exit 1; }
echo "copies on the rclone mount: made, verified, restored; a vanished mount stops the run"
