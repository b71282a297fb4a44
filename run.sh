#!/usr/bin/env bash
# Installs what is missing, builds the program in Release under build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")"
. cmake/setup.sh
xom_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DXOM_BUILD_TESTS=OFF
cmake --build build -j"$(xom_jobs)"
if [ ! -x build/app/tovrana ]; then
    echo "The program is not built yet (no main window)."
    exit 0
fi
exec build/app/tovrana "$@"
