#!/usr/bin/env bash
# Installs the Debian package of Vardel on a fresh Debian bookworm and makes an
# express backup of the sample system with the installed program:
#   1. debootstrap makes a minimal bookworm in a scratch folder (or BASE, a tree
#      it made before, is copied);
#   2. `apt-get install -y ./vardel_*.deb` inside it, dependencies and
#      recommended packages from Debian's mirror;
#   3. the installed `vdl /P` of an unknown profile makes the user's settings
#      folder (~/.config/vardel, mode 0700) and ends with status 2; nothing lands
#      in /usr/bin;
#   4. the sample system is made inside by VDLSAMPLE (a build's
#      tools/sample/vdlsample), its settings and profile go to ~/.config/vardel,
#      and `vdl /PSample` without a display ends with status 0 and leaves one
#      copy whose descriptor lists the sample's files;
#   5. `appstreamcli validate` checks the package's metadata.
# Runs as root (debootstrap, chroot). Takes minutes: not part of CI.
# Usage: package-install-check.sh DEB VDLSAMPLE [BASE]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 DEB VDLSAMPLE [BASE]" >&2
  exit 2
fi
deb=$(realpath "$1")
vdlsample=$(realpath "$2")
base=${3:-}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" = 0 ] || { echo "$0: run as root" >&2; exit 2; }
[ -f "$deb" ] || { echo "$0: no package $deb" >&2; exit 2; }

scratch=$(mktemp -d /var/tmp/vardel-install-check.XXXXXX)
root=$scratch/root
cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  # Only a tree without mounts is removed.
  if ! grep -q " $root/" /proc/mounts; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "package-install-check: $*" >&2; exit 1; }

if [ -n "$base" ]; then
  step "Copying the bookworm tree $base"
  cp -a "$base" "$root"
else
  step "Making a minimal bookworm in $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
    { tail -20 "$scratch/debootstrap.log"; fail "debootstrap failed"; }
fi
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Services that packages install (cron) are not started inside.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "Installing $(basename "$deb") with apt-get"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >"$scratch/apt.log" 2>&1 || { tail -20 "$scratch/apt.log"; fail "apt-get update failed"; }
in_root sh -c 'cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./vardel_*.deb' \
  >>"$scratch/apt.log" 2>&1 || { tail -30 "$scratch/apt.log"; fail "apt-get install failed"; }
grep -E '^(Need to get|After this operation)' "$scratch/apt.log" || true
in_root test -x /usr/bin/vdl || fail "no /usr/bin/vdl"
in_root test -x /usr/bin/vdlcli || fail "no /usr/bin/vdlcli"

headless() { in_root QT_QPA_PLATFORM=offscreen WINEPREFIX=/sample/prefix TMPDIR=/sample/tmp "$@"; }

step "The first start makes the user's settings folder"
set +e
headless vdl /PSample >"$scratch/first.txt" 2>&1
code=$?
set -e
cat "$scratch/first.txt"
[ "$code" = 2 ] || fail "vdl /P before any profile ended with $code, not 2"
[ "$(stat -c %a "$root/root/.config/vardel")" = 700 ] || fail "~/.config/vardel is not private"
for f in vdl.ini vdl.log vdl.lock Profiles; do
  [ ! -e "$root/usr/bin/$f" ] || fail "/usr/bin received $f"
done

step "An express backup of the sample system"
# The sample is made inside, so that its settings name the 7-Zip the package
# brought; its generator needs gcab.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q gcab >>"$scratch/apt.log" 2>&1 ||
  { tail -20 "$scratch/apt.log"; fail "gcab cannot be installed"; }
cp "$vdlsample" "$root/tmp/vdlsample"
in_root /tmp/vdlsample /sample >/dev/null
mkdir -p "$root/sample/tmp"
cp "$root/sample/program/vdl.ini" "$root/root/.config/vardel/vdl.ini"
cp -r "$root/sample/program/Profiles" "$root/root/.config/vardel/"
set +e
headless vdl /PSample >"$scratch/express.txt" 2>&1
code=$?
set -e
cat "$scratch/express.txt"
[ "$code" = 0 ] || fail "vdl /PSample ended with $code"
copies=$root/sample/prefix/drive_c/Copies
mapfile -t descriptors < <(find "$copies" -maxdepth 1 -iname '*.bcu')
[ "${#descriptors[@]}" = 1 ] || fail "${#descriptors[@]} descriptors in C:\\Copies, not 1"
descriptor=${descriptors[0]}
echo "the copy: $(basename "$descriptor"), $(find "$copies" -maxdepth 1 -type f | wc -l) files in C:\\Copies"
grep -q '^\[WindowsArchiveFiles\]' "$descriptor" || fail "the descriptor has no archive list"
grep -qi 'SYSTEM\.INI' "$descriptor" || fail "the descriptor does not list SYSTEM.INI"
# Every archive the descriptor names lies beside it.
mapfile -t archives < <(sed -n 's/^ArchiveName[A-Za-z]*=//p' "$descriptor" | tr -d '"\r' | grep . | sort -u)
[ "${#archives[@]}" -gt 0 ] || fail "the descriptor names no archive"
for archive in "${archives[@]}"; do
  [ -s "$copies/$archive" ] || fail "the archive $archive is missing"
  echo "archive $archive: $(stat -c %s "$copies/$archive") bytes"
done
for f in vdl.ini vdl.log vdl.lock Profiles; do
  [ ! -e "$root/usr/bin/$f" ] || fail "/usr/bin received $f"
done

step "appstreamcli validate"
metainfo=$root/usr/share/metainfo/org.example.vardel.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo"
else
  echo "appstreamcli is not installed here"
fi

step "The installed package works"
