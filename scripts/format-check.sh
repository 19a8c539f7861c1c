#!/usr/bin/env bash
# Checks that every tracked C++ source and header (*.cpp, *.h) is formatted as
# the project's .clang-format says, with clang-format 14 (Debian's
# clang-format-14). Prints the files that differ and exits with 1 when there
# are any; 2 when the check cannot run. `clang-format -i <file>` mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-}
if [ -z "$CLANG_FORMAT" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      CLANG_FORMAT=$candidate
      break
    fi
  done
fi
if [ -z "$CLANG_FORMAT" ]; then
  echo "format-check: clang-format 14 is not installed" >&2
  exit 2
fi
# Other versions break some lines differently: only 14 gives the checked-in layout.
if ! "$CLANG_FORMAT" --version | grep -q 'version 14\.'; then
  echo "format-check: $CLANG_FORMAT is not clang-format 14: $("$CLANG_FORMAT" --version)" >&2
  exit 2
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format-check: not a git checkout, so there are no tracked files to check" >&2
  exit 2
fi

formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT

differ=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue # deleted in the working tree
  if ! "$CLANG_FORMAT" --style=file "$file" >"$formatted"; then
    echo "format-check: clang-format failed on $file" >&2
    exit 2
  fi
  cmp -s "$formatted" "$file" || differ+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')

if [ ${#differ[@]} -gt 0 ]; then
  echo "format-check: ${#differ[@]} file(s) differ from $CLANG_FORMAT --style=file:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format-check: every tracked .cpp and .h file is formatted"
