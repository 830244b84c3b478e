#!/usr/bin/env bash
# Runs one QtTest program for CTest, passing its output and exit code on, with one change: a
# program that skipped in its initTestCase, and so ran none of its functions, and still ended
# well exits with 77, which CTest reports as a skip (SKIP_RETURN_CODE). One that skips only some
# functions or rows, or that fails (in cleanupTestCase too), ends as it ended; 77 of its own
# becomes 1, so that no failure reads as a skip.
# Usage: run_qt_test.sh [EMULATOR...] PROGRAM [ARGUMENTS...]
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] && grep -q '^SKIP   : [A-Za-z0-9_:]*::initTestCase() ' "$output"; then
  exit 77
fi
[ "$status" -eq 77 ] && exit 1
exit "$status"
