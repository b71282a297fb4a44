#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests under build/ and runs them.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/setup.sh
xom_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DXOM_BUILD_TESTS=ON
cmake --build build -j"$(xom_jobs)"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(xom_jobs)"
