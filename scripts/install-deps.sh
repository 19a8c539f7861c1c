#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vardel needs.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev
  libmspack-dev zlib1g-dev
  p7zip-full 7zip tar zstd gcab cabextract attr
  ntfs-3g fuse3 rclone
  xvfb xauth
  python3-pyatspi at-spi2-core dbus-x11
  wine wine64
  clang clang-14 libclang-rt-14-dev clang-format-14
  passwd util-linux
  ccache
  cron
  desktop-file-utils appstream
  lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
