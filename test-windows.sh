#!/usr/bin/env bash
# The Windows leg: installs what is missing, cross-builds everything with the tests for x86_64 Windows under
# build-win/, runs every test program under Wine (on a virtual X display, with Qt's windows platform plugin),
# lays out the zipped folder a Windows user runs and checks the resources of its tovrana.exe. Exits non-zero on any
# failure or hang.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/setup.sh
xom_install_deps g++-mingw-w64-x86-64 wine64 xvfb qt6-base-dev-tools ninja-build zip unzip icoutils
deps="$(tools/windows/toolchain.sh "$PWD/build-win-deps")"
jobs=$(xom_jobs)

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DXOM_BUILD_TESTS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$deps/qt6.4.2-mingw;$deps/pugixml1.13-mingw" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build build-win -j"$jobs"

export WINEPREFIX="$PWD/build-win/wine" WINEDEBUG=-all WINEARCH=win64
# A display number no other X server holds: Xvfb picks it and says which.
displayfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$displayfile")"
# One server for the whole run, and a prefix made before the tests start: a test must not wait for either.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
(cd build-win && ctest --output-on-failure -j"$jobs")

zip="$(tools/windows/deploy.sh build-win "$deps")"
echo "$zip"
# The program file as a user unpacks it.
unpacked="$(mktemp -d)"
unzip -q "$zip" -d "$unpacked"
version="$(sed -n 's/^project(Tovrana VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
tools/windows/check-resources.sh "$unpacked/Tovrana/tovrana.exe" "$version"
rm -rf "$unpacked"
