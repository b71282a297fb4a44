#!/usr/bin/env bash
# The Windows leg: installs what is missing, cross-builds everything with the tests for x86_64 Windows under
# build-win/, runs every test program under Wine (on a virtual X display, with Qt's windows platform plugin) and
# lays out the zipped folder a Windows user runs. Exits non-zero on any failure or hang.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/setup.sh
xom_install_deps g++-mingw-w64-x86-64 wine64 xvfb qt6-base-dev-tools ninja-build zip
deps="$(tools/windows/toolchain.sh "$PWD/build-win-deps")"
jobs=$(xom_jobs)

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DXOM_BUILD_TESTS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$deps/qt6.4.2-mingw;$deps/pugixml1.13-mingw" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build build-win -j"$jobs"

export WINEPREFIX="$PWD/build-win/wine" WINEDEBUG=-all WINEARCH=win64
display=$((100 + RANDOM % 800))
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
# One server for the whole run, and a prefix made before the tests start: a test must not wait for either.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
(cd build-win && ctest --output-on-failure -j"$jobs")

tools/windows/deploy.sh build-win "$deps"
