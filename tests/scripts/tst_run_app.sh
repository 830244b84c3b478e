#!/usr/bin/env bash
# scripts/run-app.sh on a copy of the scripts folder, with cmake, the dependency installer and the
# application replaced by recorders: the build it asks for is the application's target alone,
# and the application is started with the script's arguments.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/scripts" "$work/bin" "$work/root/build/updater/app"
cp "$scripts/run-app.sh" "$scripts/build.sh" "$work/root/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/install-deps.sh"
printf '#!/bin/sh\necho "$*" >>"%s/cmake-calls"\n' "$work" >"$work/bin/cmake"
printf '#!/bin/sh\necho "started $*" >"%s/app-run"\n' "$work" >"$work/root/build/updater/app/brevant-update-utility"
chmod +x "$work/root/scripts/"*.sh "$work/bin/cmake" "$work/root/build/updater/app/brevant-update-utility"

unset FWUP_BUILD_TARGET
PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen bash "$work/root/scripts/run-app.sh" --one two

fail() { echo "FAIL: $*"; echo "cmake calls:"; cat "$work/cmake-calls"; exit 1; }
[ "$(wc -l <"$work/cmake-calls")" -eq 2 ] || fail "expected one configure and one build"
build_call=$(sed -n 2p "$work/cmake-calls")
case "$build_call" in
  "--build $work/root/build "*"--target brevant-update-utility") ;;
  *) fail "the build is not limited to the application: $build_call" ;;
esac
[ "$(cat "$work/app-run")" = "started --one two" ] || fail "application not started with the arguments"
echo "PASS"
