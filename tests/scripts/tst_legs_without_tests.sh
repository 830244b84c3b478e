#!/usr/bin/env bash
# scripts/run-tests.sh and scripts/run-tests-windows.sh on a copy of the scripts, with the
# dependency installer, the builds, Xvfb and Wine replaced by stand-ins: the build each asks for
# is a CMake project of its own, run by the real CTest. A leg whose build has no test must fail;
# the same leg with one passing test must pass.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

root=$work/root
mkdir -p "$root/scripts" "$root/cmake" "$work/bin" "$work/project"
cp "$scripts/run-tests.sh" "$scripts/run-tests-windows.sh" "$root/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$root/cmake/wine-run.sh"
# Both builds configure the stand-in project; the Windows one names its Wine prefix, as the real one does.
printf '#!/bin/sh\nexec cmake -S "%s/project" -B "$1" >/dev/null\n' "$work" >"$root/scripts/build.sh"
printf '#!/bin/sh\nexec cmake -S "%s/project" -B "$1" "-DFWUP_WINEPREFIX:PATH=$1/wine-prefix" >/dev/null\n' \
  "$work" >"$root/scripts/build-windows.sh"
printf '#!/bin/sh\necho 99 >&3\nexec sleep 60\n' >"$work/bin/Xvfb"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$root/scripts/"*.sh "$root/cmake/wine-run.sh" "$work/bin/"*

fail() { echo "FAIL: $*"; exit 1; }

# Writes the stand-in project, with the given add_test lines.
project() {
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(stand_in NONE)\nenable_testing()\n%s\n' "$1" \
    >"$work/project/CMakeLists.txt"
}

for leg in run-tests.sh run-tests-windows.sh; do
  project ""
  build=$work/build-${leg%.sh}-empty
  if PATH="$work/bin:$PATH" bash "$root/scripts/$leg" "$build" >"$work/out" 2>&1; then
    cat "$work/out"
    fail "$leg passed a build with no test"
  fi
  grep -q "No tests were found" "$work/out" || { cat "$work/out"; fail "$leg failed for another reason"; }

  project 'add_test(NAME passes COMMAND "${CMAKE_COMMAND}" -E true)'
  build=$work/build-${leg%.sh}-one
  PATH="$work/bin:$PATH" bash "$root/scripts/$leg" "$build" >"$work/out" 2>&1 \
    || { cat "$work/out"; fail "$leg failed a build whose one test passes"; }
done
echo "PASS"
