#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh BUILD_DIR [extra cmake arguments]
# With FWUP_BUILD_TARGET set, only that target and what it needs are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
shift
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
target=()
[ -n "${FWUP_BUILD_TARGET:-}" ] && target=(--target "$FWUP_BUILD_TARGET")
cmake --build "$build" --parallel "${FWUP_JOBS:-$(nproc)}" "${target[@]}"
