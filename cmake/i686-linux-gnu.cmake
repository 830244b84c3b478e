# Toolchain of the 32-bit (i386) build on Debian: the i686 cross compiler with the i386
# packages installed beside the native ones (scripts/debian-packages-i386.txt).
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Libraries and CMake package files of the i386 packages live in the multiarch folders.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# pkg-config must see the i386 .pc files only, not the native ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
