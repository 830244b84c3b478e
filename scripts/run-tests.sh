#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
# Usage: scripts/run-tests.sh [BUILD_DIR [extra cmake arguments]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" -DFWUP_WERROR=ON "$@"
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "${FWUP_JOBS:-$(nproc)}" --timeout 600
