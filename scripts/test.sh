#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and
# Python) through CTest; then the tests of the libraries below the core
# under ThreadSanitizer, in a build directory of its own (README,
# "Sanitizers and fuzzing").
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

build="${QV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DQV_WERROR="${QV_WERROR:-OFF}" >/dev/null
cmake --build "$build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

QV_SANITIZE_TARGETS="qvThread_tests qvAsyncIO_tests qvClient_AsyncIOSocket_tests qvDiscovery_tests qvDiscovery_netns_tests" \
  "$here/scripts/sanitize.sh" thread -L '^(qvThread|qvAsyncIO|qvClient_AsyncIOSocket|qvDiscovery)$'
