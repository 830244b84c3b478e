#!/usr/bin/env bash
# Builds everything as 32-bit Windows programs (scripts/build-windows.sh, which builds or reuses
# the cached Windows dependencies) and runs every test with CTest under Wine, as
# scripts/run-tests.sh does for the native build. The tests run in the build's own Wine prefix
# (BUILD_DIR/wine-prefix) on an Xvfb server that this script starts and stops; Wine's own
# messages are silenced, and its server is stopped at the end. Exits non-zero when a test fails.
# Usage: scripts/run-tests-windows.sh [BUILD_DIR [extra cmake arguments]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
[ $# -gt 0 ] && shift
"$root/scripts/build-windows.sh" "$build" "$@"

export WINEDEBUG=-all
WINEPREFIX=$(sed -n 's/^FWUP_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
stop() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap stop EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"

# One Wine server for the whole run, rather than one started and stopped per test, and its
# session's services started now: started by the first test, they would hold that test's output
# pipe open, and CTest would wait for them to its time limit.
wineserver -p
"$root/cmake/wine-run.sh" "$WINEPREFIX" -- wineboot </dev/null >/dev/null 2>&1
# At most eight test programs at once: Wine's timers and window creation grow late under more.
jobs=${FWUP_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$jobs" --timeout 600
