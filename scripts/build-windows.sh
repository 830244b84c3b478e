#!/usr/bin/env bash
# Builds everything (the application, its libraries, tools and tests) as 32-bit Windows
# programs with Debian's MinGW-w64, warnings as errors: first the Windows dependencies
# (scripts/build-windows-deps.sh, cached outside the clone), then CMake with the toolchain file
# cmake/i686-w64-mingw32.cmake. Programs that run at build time run under Wine.
# Qt's serial-port module is not built for Windows here, so the serial parts are left out
# (FWUP_SERIAL_PORT=OFF); they are not in the default composition.
# Usage: scripts/build-windows.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
shift
deps=$("$root/scripts/build-windows-deps.sh")
"$root/scripts/build.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DFWUP_WINDOWS_DEPS_DIR="$deps" -DFWUP_SERIAL_PORT=OFF -DFWUP_WERROR=ON "$@"
