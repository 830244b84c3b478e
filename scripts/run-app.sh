#!/usr/bin/env bash
# Installs what is missing, builds the application (and nothing of the tests) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
FWUP_BUILD_TARGET=brevant-update-utility "$root/scripts/build.sh" "$root/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting with QT_QPA_PLATFORM=offscreen (nothing will be visible)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$root/build/updater/app/brevant-update-utility" "$@"
