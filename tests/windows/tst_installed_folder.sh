#!/usr/bin/env bash
# What a Windows user receives: installs the build (cmake --install) into a new folder and packs
# the zip (cpack -G ZIP), which must hold the same files; then starts the installed program under
# Wine in a fresh prefix with no search path (no WINEPATH, no QT_PLUGIN_PATH, no QT_QPA_PLATFORM),
# through window_watcher, which closes its window as the close button does. The window must be
# the application's, shown by Qt's "windows" platform plug-in from the installed folder, with
# every module loaded from that folder or from Windows; the run must end with exit code 0 and
# clean_shutdown=true in the settings of the Windows profile. The window's picture must match the
# program's own picture of the connect page (the first of its screenshot mode) and not that of the
# next page; it is kept as BUILD_DIR/installed-window.bmp.
# Usage: tst_installed_folder.sh BUILD_DIR WINDOW_WATCHER CMAKE CPACK COMPARE_COMMAND...
# (COMPARE_COMMAND: compare_pictures as the build runs it, under its emulator)
set -euo pipefail
build=$1 watcher=$2 cmake=$3 cpack=$4
shift 4
compare=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v wine >/dev/null || { echo "SKIP: no wine"; exit 77; }

work=$(mktemp -d)
prefix=$work/prefix
xvfb=""
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

install=$work/install
"$cmake" --install "$build" --prefix "$install" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install"; }
(cd "$install" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed.txt"
echo "installed folder:"
(cd "$install" && find . -type f -printf '%s\t%P\n' | LC_ALL=C sort -k2)

for file in brevant-update-utility.exe Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll platforms/qwindows.dll \
            libhidapi.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll licences/qt/LICENSE.LGPL3 \
            licences/hidapi/LICENSE.txt licences/mingw-runtime/gcc-runtime-copyright.txt; do
  grep -qxF "$file" "$work/installed.txt" || fail "the installed folder lacks $file"
done

(cd "$work" && "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/zip" >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
zip=$work/zip/brevant-update-utility-3.5.1-win32.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"): $(ls "$work/zip")"
echo "zip: $(basename "$zip"), $(stat -c %s "$zip") bytes"
(cd "$work" && "$cmake" -E tar tf "$zip") | grep -v '/$' | sed 's|^brevant-update-utility-3.5.1-win32/||' |
  LC_ALL=C sort >"$work/zipped.txt"
diff -u "$work/installed.txt" "$work/zipped.txt" || fail "the zip does not hold the installed folder"

if [ -z "${DISPLAY:-}" ]; then
  display_file=$work/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$display_file")"
fi

# Wine hands Qt's variables on to Windows programs only under WINEQT_* names.
for name in $(compgen -e | grep -E '^(WINE)?QT_' || true); do unset "$name"; done
unset WINEPATH
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || fail "wineboot"
cp "$watcher" "$work/window_watcher.exe"
capture=$work/window.bmp
wine "$work/window_watcher.exe" --capture "$(winepath -w "$capture")" "$(winepath -w "$install/brevant-update-utility.exe")" \
  >"$work/report.txt" 2>"$work/watcher.err" || { cat "$work/report.txt" "$work/watcher.err" >&2; fail "window_watcher"; }
cat "$work/report.txt"
value() { sed -n "s/^$1: //p" "$work/report.txt" | tr -d '\r'; }

[[ $(value window_class) =~ ^Qt5[0-9]*QWindowIcon$ ]] || fail "not a window of Qt's windows platform plug-in"
[ "$(value window_title)" = "Brevant Update Utility" ] || fail "window title"
[ "$(value client_size)" = "960x600" ] || fail "window size"
[ "$(value captured)" = "yes" ] || fail "the window's picture could not be taken"
cp "$capture" "$build/installed-window.bmp"

install_win=$(winepath -w "$install" | tr -d '\r')
modules=$(value module)
grep -qixF "$install_win\\platforms\\qwindows.dll" <<<"$modules" || fail "qwindows.dll not loaded from the installed folder"
grep -qixF "$install_win\\Qt5Core.dll" <<<"$modules" || fail "Qt5Core.dll not loaded from the installed folder"
while IFS= read -r module; do
  case "${module,,}" in
    "${install_win,,}"\\*|'c:\windows\'*) ;;
    *) fail "a module from outside the installed folder and Windows: $module" ;;
  esac
done <<<"$modules"

[ "$(value exit_code)" = "0" ] || fail "exit code $(value exit_code)"
settings=$(find "$prefix/drive_c/users" -path '*/AppData/Local/Brevant/Brevant Update Utility.ini' | head -n 1)
[ -n "$settings" ] || fail "no settings file in the Windows profile"
echo "settings: ${settings#"$prefix"/}"
grep -qx 'clean_shutdown=true' <(tr -d '\r' <"$settings") || fail "clean_shutdown is not true"

# The page it opened on, against the program's own pictures of its pages.
shots=$work/shots
mkdir -p "$shots"
(cd "$shots" && exec wine "$(winepath -w "$install/brevant-update-utility.exe")" --ss-for-marketing) \
  >/dev/null 2>&1 &
shooter=$!
for _ in $(seq 1200); do [ -f "$shots/tqo_en_02.png" ] && break; sleep 0.1; done
kill "$shooter" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
[ -f "$shots/tqo_en_02.png" ] || fail "the screenshot mode wrote no pictures"
echo "window against the connect page's picture:"
"${compare[@]}" "$capture" "$shots/tqo_en_00.png" 960 || fail "the window does not show the connect page"
echo "window against the next page's picture:"
if "${compare[@]}" "$capture" "$shots/tqo_en_01.png" 960; then fail "the pictures of two pages match"; fi
echo "1 passed, 0 failed"
