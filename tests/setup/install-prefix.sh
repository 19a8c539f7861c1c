#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix: every file a packager
# expects is there, the desktop entry and the AppStream metadata pass their
# validators (where these are installed), and the installed vdl finds its
# help and agreement in <prefix>/share/vardel.
# Usage: install-prefix.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null

expected=(
  usr/bin/vdl
  usr/bin/vdlcli
  usr/share/vardel/License.txt
  usr/share/vardel/help/start.html
  usr/share/vardel/help/Manager.html
  usr/share/applications/org.example.vardel.desktop
  usr/share/icons/hicolor/scalable/apps/vardel.svg
  usr/share/icons/hicolor/48x48/apps/vardel.png
  usr/share/metainfo/org.example.vardel.metainfo.xml
  usr/share/icons/hicolor/64x64/apps/vardel.png
  usr/share/icons/hicolor/128x128/apps/vardel.png
  usr/share/man/man1/vdl.1.gz
  usr/share/man/man1/vdlcli.1.gz
  usr/share/doc/vardel/copyright
  usr/share/doc/vardel/changelog.gz
  usr/share/doc/vardel/screens/start.png
)
status=0
for f in "${expected[@]}"; do
  if [ ! -f "$stage/$f" ]; then
    echo "missing: $f"
    status=1
  fi
done
[ -x "$stage/usr/bin/vdl" ] || { echo "vdl is not executable"; status=1; }
# Each PNG icon has the size of its folder (width and height of its IHDR chunk).
for px in 48 64 128; do
  size=$(od -An -tu1 -j16 -N8 "$stage/usr/share/icons/hicolor/${px}x${px}/apps/vardel.png" | tr -s ' ')
  [ "$size" = " 0 0 0 $px 0 0 0 $px" ] || { echo "the icon is not ${px}x${px}: $size"; status=1; }
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$stage/usr/share/applications/org.example.vardel.desktop" || status=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$stage/usr/share/metainfo/org.example.vardel.metainfo.xml" \
    >"$stage/appstream.txt" 2>&1 || { cat "$stage/appstream.txt"; status=1; }
fi
# Every screenshot the metadata names is installed.
for shot in $(grep -o 'screens/[a-z]*\.png' "$stage/usr/share/metainfo/org.example.vardel.metainfo.xml"); do
  [ -f "$stage/usr/share/doc/vardel/$shot" ] || { echo "screenshot missing: $shot"; status=1; }
done
if command -v groff >/dev/null; then
  for page in vdl vdlcli; do
    warnings=$(zcat "$stage/usr/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; status=1; }
  done
fi

# Every option that --help names is in the manual page too.
for page in vdl vdlcli; do
  manual=$(zcat "$stage/usr/share/man/man1/$page.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  for option in $("$stage/usr/bin/$page" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$manual" || { echo "$page.1 lacks $option"; status=1; }
  done
done

# The installed vdl keeps its settings in the user's configuration folder
# (made private), never in the prefix. HOME is a scratch folder and a
# stand-in crontab comes first on PATH: the program looks up its scheduled
# task at every start.
home="$stage/home"
mkdir -p "$home" "$stage/stand-in"
printf '#!/bin/sh\n[ "$1" = -l ] && exit 1\ncat >/dev/null\n' >"$stage/stand-in/crontab"
chmod +x "$stage/stand-in/crontab"
set +e
HOME="$home" XDG_CONFIG_HOME= PATH="$stage/stand-in:$PATH" QT_QPA_PLATFORM=offscreen \
  "$stage/usr/bin/vdl" /PNoSuchProfile >"$stage/vdl.txt" 2>&1
code=$?
set -e
[ "$code" = 2 ] || { echo "vdl /P of an unknown profile ended with $code"; cat "$stage/vdl.txt"; status=1; }
grep -q "no profile named NoSuchProfile" "$stage/vdl.txt" || { cat "$stage/vdl.txt"; status=1; }
[ -f "$home/.config/vardel/vdl.ini" ] || { echo "no settings in ~/.config/vardel"; status=1; }
mode=$(stat -c %a "$home/.config/vardel" 2>/dev/null || echo none)
[ "$mode" = 700 ] || { echo "~/.config/vardel has mode $mode"; status=1; }
for f in vdl.ini vdl.log vdl.lock Profiles; do
  [ ! -e "$stage/usr/bin/$f" ] || { echo "the prefix received $f"; status=1; }
done
exit $status
