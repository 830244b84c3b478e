#!/usr/bin/env bash
# Installs what is missing, builds everything as 32-bit (i386) programs and runs every test
# with CTest, warnings as errors, as scripts/run-tests.sh does for the native build.
# Usage: scripts/run-tests-i386.sh [BUILD_DIR [extra cmake arguments]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-i386}
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh" "$root/scripts/debian-packages-i386.txt"
exec "$root/scripts/run-tests.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux-gnu.cmake" "$@"
