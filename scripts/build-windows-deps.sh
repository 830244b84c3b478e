#!/usr/bin/env bash
# Builds what the 32-bit Windows build needs and Debian does not ship for MinGW-w64: Qt 5
# (qtbase and qtsvg) and hidapi, from Debian's own source packages, with Debian's
# i686-w64-mingw32 compiler (posix threads). The result goes into a cache folder outside the
# clone, ${FWUP_WINDOWS_DEPS:-$HOME/.cache/fwup-windows-deps}/<key>, where the key names the
# source versions, the compiler and the configure options; a finished build holds
# <key>/.complete, so a second run only checks and prints the folder.
#
# Installs the packages of scripts/debian-packages-windows.txt first. "apt-get source" needs a
# deb-src entry: when apt has none, the script writes one into a file of its own,
# /etc/apt/sources.list.d/fwup-deb-src.sources, with the URIs, suites and keyring of the
# machine's debian.sources, and changes nothing else in apt's configuration.
#
# Usage: scripts/build-windows-deps.sh
# Prints the dependency folder (with qt/ and hidapi/ inside) as its only line on stdout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FWUP_JOBS:-$(nproc)}
say() { echo "build-windows-deps: $*" >&2; }

"$here/install-deps.sh" "$here/debian-packages.txt" >&2
"$here/install-deps.sh" "$here/debian-packages-windows.txt" >&2

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Written only when apt has no source entry at all, from the machine's own deb822 entries.
deb_src_file=/etc/apt/sources.list.d/fwup-deb-src.sources
has_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_deb_src; then
  src=/etc/apt/sources.list.d/debian.sources
  [ -f "$src" ] || { say "no deb-src entry and no $src to copy one from"; exit 1; }
  say "adding the source-package entries of $src as $deb_src_file"
  sed 's/^Types:.*/Types: deb-src/' "$src" | $sudo tee "$deb_src_file" >/dev/null
  $sudo apt-get update -qq >&2
fi

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
qtbase_pkg=qtbase-opensource-src
qtsvg_pkg=qtsvg-opensource-src
hidapi_pkg=hidapi
if [ -z "$(source_version "$qtbase_pkg")" ]; then
  say "refreshing apt's package lists for the source packages"
  $sudo apt-get update -qq >&2
fi
qtbase_version=$(source_version "$qtbase_pkg")
qtsvg_version=$(source_version "$qtsvg_pkg")
hidapi_version=$(source_version "$hidapi_pkg")
for v in qtbase_version qtsvg_version hidapi_version; do
  [ -n "${!v}" ] || { say "apt knows no source package for ${v%_version}"; exit 1; }
done

cross=i686-w64-mingw32
compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-posix)
# Debian's source leaves out wintab.h and SQLite; no OpenGL, D-Bus or ICU on this target.
qt_options=(-xplatform win32-g++ -device-option CROSS_COMPILE=$cross- -release -shared
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng -qt-libjpeg
  -qt-pcre -qt-harfbuzz -qt-freetype -schannel -no-sql-sqlite -no-sql-odbc
  -no-feature-tabletevent)
# Raise when the steps below change in a way that changes what they produce.
recipe=2
options_hash=$(printf '%s\n' "$recipe" "$compiler_version" "${qt_options[@]}" | sha256sum | cut -c1-12)
key="qt-${qtbase_version}-svg-${qtsvg_version}-hidapi-${hidapi_version}-${options_hash}"
key=${key//[^A-Za-z0-9.+_-]/_}
cache=${FWUP_WINDOWS_DEPS:-$HOME/.cache/fwup-windows-deps}
out=$cache/$key
mkdir -p "$cache"

# One build per key at a time; a second caller waits and then finds it complete.
exec 9>"$cache/$key.lock"
flock 9
log=$out/build.log
run_logged() {
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (the end of $log follows)"
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# The licence texts that ship beside the DLLs, in <key>/licences: Qt's and those of the third-party
# code built into the Qt DLLs and the platform plug-in that the application ships (from qtbase's
# source package), hidapi's (its source package), and Debian's copyright files of the MinGW runtime
# (GCC's runtime library exception, winpthreads' licence).
qt_licence_files=(LICENSE.LGPL3 LICENSE.GPL2 LICENSE.GPL3 src/3rdparty/zlib/LICENSE
  src/3rdparty/libpng/LICENSE src/3rdparty/pcre2/LICENCE src/3rdparty/harfbuzz-ng/COPYING
  src/3rdparty/freetype/LICENSE.txt src/3rdparty/freetype/docs/FTL.TXT
  src/3rdparty/double-conversion/LICENSE src/3rdparty/easing/LICENSE src/3rdparty/md4c/LICENSE.md
  src/3rdparty/tinycbor/LICENSE src/3rdparty/rfc6234/LICENSE src/3rdparty/icc/LICENSE.txt
  src/3rdparty/freebsd/LICENSE)
collect_licences() {
  local work=$out/licences.work licences=$out/licences
  rm -rf "$work" "$licences"
  mkdir -p "$work" "$licences/qt" "$licences/hidapi" "$licences/mingw-runtime"
  (cd "$work" && run_logged apt-get source -qq --download-only "$qtbase_pkg=$qtbase_version" \
    "$hidapi_pkg=$hidapi_version")
  local qt_top=qtbase-everywhere-src-${qtbase_version%%+*}
  tar -xf "$work"/${qtbase_pkg}_*.orig.tar.* -C "$work" "${qt_licence_files[@]/#/$qt_top/}"
  local file
  for file in "${qt_licence_files[@]}"; do
    mkdir -p "$licences/qt/$(dirname "$file")"
    cp "$work/$qt_top/$file" "$licences/qt/$file"
  done
  tar -xf "$work"/${hidapi_pkg}_*.orig.tar.* -C "$work" --wildcards '*/LICENSE*'
  cp "$work"/hidapi-*/LICENSE* "$licences/hidapi/"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/mingw-runtime/gcc-runtime-copyright.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$licences/mingw-runtime/mingw-w64-copyright.txt"
  cp /usr/share/common-licenses/GPL-3 "$licences/mingw-runtime/GPL-3.txt"
  rm -rf "$work"
  touch "$licences/.complete"
}

if [ -f "$out/.complete" ]; then
  [ -f "$out/licences/.complete" ] || collect_licences
  say "using $out"
  echo "$out"
  exit 0
fi

say "building Qt $qtbase_version (qtbase, qtsvg) and hidapi $hidapi_version for $cross into $out"
rm -rf "$out"
mkdir -p "$out/src" "$out/build"

say "fetching the source packages"
(cd "$out/src" && run_logged apt-get source -qq "$qtbase_pkg=$qtbase_version" \
  "$qtsvg_pkg=$qtsvg_version" "$hidapi_pkg=$hidapi_version")
source_dir() { find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }
qtbase_src=$(source_dir qtbase-opensource-src)
qtsvg_src=$(source_dir qtsvg-opensource-src)
hidapi_src=$(source_dir hidapi)

# Qt's mkspec names the compiler i686-w64-mingw32-g++, which Debian's alternatives may point at
# the win32 thread model: links on PATH name the posix one for this build.
toolbin=$out/build/toolbin
mkdir -p "$toolbin"
for tool in gcc g++ cpp; do
  ln -s "$(command -v "$cross-$tool-posix")" "$toolbin/$cross-$tool"
done
export PATH="$toolbin:$PATH"

# MinGW's import libraries are lower-case; Qt's schannel code asks for Secur32 and Crypt32.
libcase=$out/build/libcase
mkdir -p "$libcase"
for lib in Secur32 Crypt32; do
  ln -s "/usr/$cross/lib/lib${lib,,}.a" "$libcase/lib$lib.a"
done

say "configuring qtbase (the log is $log)"
mkdir -p "$out/build/qtbase"
(cd "$out/build/qtbase" && run_logged "$qtbase_src/configure" -prefix "$out/qt" -opensource \
  -confirm-license "${qt_options[@]}" -L "$libcase")
say "building qtbase with $jobs jobs"
(cd "$out/build/qtbase" && run_logged make -j"$jobs" && run_logged make install)

say "building qtsvg"
mkdir -p "$out/build/qtsvg"
(cd "$out/build/qtsvg" && run_logged "$out/qt/bin/qmake" "$qtsvg_src" &&
  run_logged make -j"$jobs" && run_logged make install)

say "building hidapi"
run_logged cmake -S "$hidapi_src" -B "$out/build/hidapi" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$out/hidapi"
run_logged cmake --build "$out/build/hidapi" --parallel "$jobs"
run_logged cmake --install "$out/build/hidapi"

rm -rf "$out/src" "$out/build"
collect_licences
touch "$out/.complete"
say "done: $out"
echo "$out"
