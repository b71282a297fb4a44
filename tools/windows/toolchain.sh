#!/usr/bin/env bash
# Makes Qt 6.4.2 (qtbase) and pugixml 1.13 for x86_64-w64-mingw32 available under the folder given (default
# build-win-deps/) and prints that folder. Takes the prepared archives from the folder XOM_WINDOWS_TOOLCHAIN names, or
# from ../shared/toolchains/windows/ beside the repository (or beside the main checkout of a linked worktree) when they
# are there; otherwise builds both from Debian 12's source packages (qt6-base 6.4.2+dfsg-10 with
# qtbase-6.4.2-mingw.patch, pugixml 1.13-0.2), which takes about 7,500 CPU-seconds for Qt.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
deps="${1:-$repo/build-win-deps}"
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"
qt="$deps/qt6.4.2-mingw"
pugi="$deps/pugixml1.13-mingw"
# The prepared archives: where XOM_WINDOWS_TOOLCHAIN says, else in shared/ beside the repository, else beside the
# main checkout when this is a linked worktree of it (its folder's neighbours are not the repository's).
prepared=""
common="$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
for candidate in "${XOM_WINDOWS_TOOLCHAIN:-}" "$repo/../shared/toolchains/windows" \
    ${common:+"$(dirname "$common")/../shared/toolchains/windows"}; do
    if [ -n "$candidate" ] && [ -f "$candidate/qt6.4.2-mingw-w64-x86_64.tar.xz" ] &&
        [ -f "$candidate/pugixml1.13-mingw-w64-x86_64.tar.xz" ]; then
        prepared="$candidate"
        break
    fi
done
if [ -n "${XOM_WINDOWS_TOOLCHAIN:-}" ] && [ "$prepared" != "$XOM_WINDOWS_TOOLCHAIN" ]; then
    echo "XOM_WINDOWS_TOOLCHAIN=$XOM_WINDOWS_TOOLCHAIN holds no qt6.4.2-mingw-w64-x86_64.tar.xz and" \
        "pugixml1.13-mingw-w64-x86_64.tar.xz" >&2
    exit 1
fi
jobs="$(nproc 2>/dev/null || echo 2)"

if [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$pugi/lib/cmake/pugixml/pugixml-config.cmake" ]; then
    echo "$deps"
    exit 0
fi

if [ -n "$prepared" ]; then
    tar -C "$deps" -xf "$prepared/qt6.4.2-mingw-w64-x86_64.tar.xz"
    tar -C "$deps" -xf "$prepared/pugixml1.13-mingw-w64-x86_64.tar.xz"
    echo "$deps"
    exit 0
fi

# From source. apt-get source needs a deb-src entry for the suites the system uses.
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # In the form Debian 12 lists its own sources, with the same key, or apt refuses both entries.
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
        /usr/share/keyrings/debian-archive-keyring.gpg | $sudo tee /etc/apt/sources.list.d/tovrana-src.sources >&2
    $sudo apt-get update -qq >&2
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends dpkg-dev ninja-build cmake \
    g++-mingw-w64-x86-64 qt6-base-dev-tools >&2
src="$deps/src"
mkdir -p "$src"
cd "$src"
[ -d qt6-base-6.4.2+dfsg ] || apt-get source -qq qt6-base=6.4.2+dfsg-10 >&2
[ -d pugixml-1.13 ] || apt-get source -qq pugixml=1.13-0.2 >&2

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake")
host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    (cd qt6-base-6.4.2+dfsg && { patch -p1 --forward --dry-run <"$here/qtbase-6.4.2-mingw.patch" >/dev/null &&
        patch -p1 --forward <"$here/qtbase-6.4.2-mingw.patch" >&2 || true; })
    cmake -S qt6-base-6.4.2+dfsg -B qt-build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
        "${toolchain[@]}" "${host[@]}" \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF -DFEATURE_testlib=ON -DFEATURE_widgets=ON \
        -DFEATURE_gui=ON -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_icu=OFF >&2
    cmake --build qt-build -j"$jobs" >&2
    cmake --install qt-build >&2
fi

if [ ! -f "$pugi/lib/cmake/pugixml/pugixml-config.cmake" ]; then
    cmake -S pugixml-1.13 -B pugixml-build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$pugi" \
        "${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >&2
    cmake --build pugixml-build -j"$jobs" >&2
    cmake --install pugixml-build >&2
fi
echo "$deps"
