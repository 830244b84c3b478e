#!/bin/sh
# Runs a Windows program under Wine, for the build (programs that run at build time) and for
# CTest: quiet, in the build's own Wine prefix, without Wine's Mono and Gecko installers, with
# the folders of the DLLs it needs (Qt, hidapi, the MinGW runtime) on its path.
# Usage: wine-run.sh WINE_PREFIX DLL_FOLDER... -- PROGRAM [ARGUMENTS...]
set -eu
export WINEPREFIX="$1"
shift
wine_path=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  wine_path="${wine_path:+$wine_path;}Z:$1"
  shift
done
[ $# -gt 0 ] && shift
export WINEPATH="$wine_path"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Without a console window (as under Wine from a shell) Qt would send its log and QtTest's
# output to the debugger only.
export QT_FORCE_STDERR_LOGGING=1
# Wine hands no variable named QT_* to Windows programs; it hands WINEQT_* on under that name.
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  eval "export WINE$name=\"\${$name}\""
done
# A new prefix is made once, by one caller, before any program runs in it.
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX/.init.lock" sh -c \
    '[ -f "$WINEPREFIX/.ready" ] || { wineboot -i >/dev/null 2>&1 && touch "$WINEPREFIX/.ready"; }'
fi
exec wine "$@"
