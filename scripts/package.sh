#!/usr/bin/env bash
# Builds the Debian package of Vardel (a release build, CPack) in
# build/package and checks that `dpkg-deb -c` lists exactly what
# `cmake --install` installs, and that lintian reports no error and no
# warning. With --try it then installs the package with
# apt-get (as root) and runs the installed vdlcli.
#
# A release build of everything takes several minutes on two cores, so the
# ordinary test run does not make the package; it checks `cmake --install`
# alone (the test setup.InstallIntoAPrefix).
set -euo pipefail
cd "$(dirname "$0")/.."

try=false
[ "${1:-}" = "--try" ] && try=true
build=build/package

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVDL_TESTS=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/vardel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vardel_*.deb)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/stage" && find . ! -type d | sed 's|^\.||' | sort) >"$work/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||' | sort >"$work/packaged"
if ! diff -u "$work/installed" "$work/packaged"; then
  echo "package.sh: the package does not hold what cmake --install installs" >&2
  exit 1
fi
echo "package.sh: $deb holds the $(wc -l <"$work/installed") files that cmake --install installs"
dpkg-deb -f "$deb" Depends Recommends

# What a distribution's packager checks first: lintian finds no error and no
# warning (its informational notes are shown, not counted).
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" | tee "$work/lintian" || true
  if grep -E '^[EW]: ' "$work/lintian" >/dev/null; then
    echo "package.sh: lintian reports errors or warnings" >&2
    exit 1
  fi
  echo "package.sh: lintian reports no error and no warning"
fi

if $try; then
  apt-get install -y "./$deb"
  vdlcli 2>&1 | head -1 || true
  test -x /usr/bin/vdl
  echo "package.sh: installed; remove it with: apt-get remove vardel"
fi
