#!/usr/bin/env bash
# Runs the tests that skip under root (root reads and writes every file, so a
# missing permission cannot be shown) as an unprivileged user, so that CI,
# which runs as root, covers them too. Not root: nothing to do, the normal
# test run already ran them.
#   scripts/test-unprivileged.sh [build folder, default build/test]
#
# The user (vardel-test, made when missing) gets its own copies of the test
# programs, a temporary folder and a home in a scratch folder: the tests'
# fixtures live in the temporary folder (TMPDIR). Fails when a test fails, is
# missing or is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/test}
USER_NAME=${VDL_TEST_USER:-vardel-test}

# program:test, one line each.
TESTS=(
  "test_formats:IniBathRead.UnreadableFileHasItsOwnStatus"
  "test_settings:CanWriteToDrive.AFolderBelowAnUnwritableRootCanBeWritten"
  "test_engine:Restore.AFileThatCannotBeWrittenIsReplacedAtTheNextStartOnlyInAWritableFolder"
)

if [ "$(id -u)" -ne 0 ]; then
  echo "test-unprivileged: not root, the normal test run covers these tests"
  exit 0
fi

if ! id -u "$USER_NAME" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$USER_NAME"
fi
uid=$(id -u "$USER_NAME")
gid=$(id -g "$USER_NAME")
if [ "$uid" -eq 0 ]; then
  echo "test-unprivileged: user $USER_NAME is root" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tmp" "$scratch/home"
for entry in "${TESTS[@]}"; do
  program=${entry%%:*}
  cp "$BUILD/tests/$program" "$scratch/bin/"
done
chown -R "$uid:$gid" "$scratch"
chmod 0700 "$scratch"

failed=0
for entry in "${TESTS[@]}"; do
  program=${entry%%:*}
  test=${entry#*:}
  echo "test-unprivileged: $test ($program) as $USER_NAME"
  status=0
  output=$(cd "$scratch/home" && setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" TMPDIR="$scratch/tmp" \
    LANG="${LANG:-C.UTF-8}" "$scratch/bin/$program" --gtest_filter="$test" 2>&1) || status=$?
  # Exactly this test ran and passed; a skip is a failure here.
  if [ "$status" -ne 0 ] || ! grep -q '^\[  PASSED  \] 1 test\.$' <<<"$output" ||
    grep -q '^\[  SKIPPED \]' <<<"$output"; then
    printf '%s\n' "$output"
    echo "test-unprivileged: $test did not pass as $USER_NAME" >&2
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "test-unprivileged: ${#TESTS[@]} tests passed as $USER_NAME"
