#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and
# Python) through CTest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

build="${QV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DQV_WERROR="${QV_WERROR:-OFF}" >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
