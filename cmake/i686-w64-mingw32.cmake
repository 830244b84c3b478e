# Toolchain of the 32-bit Windows build on Debian: MinGW-w64 for i686 with posix threads
# (the win32 thread model lacks std::mutex), Qt and hidapi from scripts/build-windows-deps.sh.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
#         -DFWUP_WINDOWS_DEPS_DIR=$(scripts/build-windows-deps.sh)
# scripts/build-windows.sh does exactly that. Programs that run at build or test time (CTest's
# tests, the picture renderer) run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_fwup_cross i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_fwup_cross}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_fwup_cross}-g++-posix)
set(CMAKE_RC_COMPILER ${_fwup_cross}-windres)

# The dependency folder (qt/ and hidapi/ inside); the environment carries it into try_compile.
if(NOT FWUP_WINDOWS_DEPS_DIR AND DEFINED ENV{FWUP_WINDOWS_DEPS_DIR})
  set(FWUP_WINDOWS_DEPS_DIR "$ENV{FWUP_WINDOWS_DEPS_DIR}")
endif()
if(FWUP_WINDOWS_DEPS_DIR)
  set(ENV{FWUP_WINDOWS_DEPS_DIR} "${FWUP_WINDOWS_DEPS_DIR}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_fwup_cross})
if(FWUP_WINDOWS_DEPS_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH "${FWUP_WINDOWS_DEPS_DIR}/qt" "${FWUP_WINDOWS_DEPS_DIR}/hidapi")
  # Qt's Linguist tools are host programs: the host's package provides them (lrelease, lupdate).
  if(NOT Qt5LinguistTools_DIR)
    find_file(_fwup_linguist_config Qt5LinguistToolsConfig.cmake
      PATHS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools /usr/lib/cmake/Qt5LinguistTools
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(_fwup_linguist_config)
      get_filename_component(_fwup_linguist_dir "${_fwup_linguist_config}" DIRECTORY)
      set(Qt5LinguistTools_DIR "${_fwup_linguist_dir}" CACHE PATH "Host Qt Linguist tools")
    endif()
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "${FWUP_WINDOWS_DEPS_DIR}/hidapi/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${_fwup_cross}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wine runs the Windows programs through cmake/wine-run.sh, in a prefix inside the build folder,
# with the DLL folders of Qt, hidapi and the compiler's runtime on its path.
set(FWUP_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix of the programs this build runs")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE _fwup_stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_fwup_gcc_runtime "${_fwup_stdcxx}" DIRECTORY)
set(_fwup_dll_dirs "${_fwup_gcc_runtime}" /usr/${_fwup_cross}/lib)
if(FWUP_WINDOWS_DEPS_DIR)
  list(PREPEND _fwup_dll_dirs "${FWUP_WINDOWS_DEPS_DIR}/qt/bin" "${FWUP_WINDOWS_DEPS_DIR}/hidapi/bin")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${FWUP_WINEPREFIX}" ${_fwup_dll_dirs} --)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
