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
unmount_copies() {
  "$unmount" -u "$copies"
  mounted=0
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
echo "copies on the rclone mount: made, verified, restored"
