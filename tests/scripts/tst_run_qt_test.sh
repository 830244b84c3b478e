#!/usr/bin/env bash
# tests/run_qt_test.sh on a QtTest program of each outcome: only a program that skipped in its
# initTestCase and ended well exits with the skip code (77); one that skips rows or functions
# passes, one that fails fails, and so does a program that ends with 77 of its own.
# Usage: tst_run_qt_test.sh LAUNCHER [EMULATOR...] PROBE
set -uo pipefail
launcher=$1
shift
fail() { echo "FAIL: $*"; exit 1; }

# The launcher's exit code on the probe with that outcome.
status_of() {
  FWUP_PROBE_OUTCOME=$1 bash "$launcher" "${@:2}" >/dev/null 2>&1
  echo $?
}

for outcome in passes skips-a-row skips-every-function; do
  [ "$(status_of "$outcome" "$@")" -eq 0 ] || fail "$outcome: not passed"
done
[ "$(status_of skips-initTestCase "$@")" -eq 77 ] || fail "skips-initTestCase: not reported as skipped"
for outcome in fails skips-then-fails; do
  status=$(status_of "$outcome" "$@")
  [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || fail "$outcome: ended with $status"
done
[ "$(status_of passes bash -c 'exit 77')" -eq 1 ] || fail "a program's own 77 reads as a skip"
echo "PASS"
