#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and
# Python) through CTest; then every C++ test under AddressSanitizer + UBSan,
# each fuzz target on its stored corpus replayed, or on its seeds plus a fixed
# number of mutations from a fixed seed, and under ThreadSanitizer the tests of every library with threads:
# those below the core, the sequencer compiler and the core with its
# modules. Each instrumented kind has a build
# directory of its own (docs/development.md, "Sanitizers and fuzzing"). Each stage's wall
# and CPU time is printed as it ends.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

# Paths inside the tree are hashed relative to it, so a fresh checkout
# anywhere reuses what the compiler cache holds from another.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"

stage() {
  local TIMEFORMAT="== $1: %0R s wall, %0U s user, %0S s system"
  shift
  time "$@"
}

normal_build_and_tests() {
  local build="${QV_BUILD_DIR:-$here/build}"
  cmake -S "$here" -B "$build" -G Ninja -DQV_WERROR="${QV_WERROR:-OFF}" >/dev/null
  cmake --build "$build"
  # Most tests spend their time waiting on a simulator, so more run at once
  # than there are cores.
  (cd "$build" && ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc) + 4))}" --timeout 600)
}

stage "build and every test" normal_build_and_tests
stage "AddressSanitizer + UBSan: every C++ test" "$here/scripts/sanitize.sh" address
stage "fuzz: every target, stored inputs or fixed runs" "$here/scripts/fuzz.sh" --ci
stage "ThreadSanitizer: every library with threads" env \
  QV_SANITIZE_TARGETS="qvThread_tests qvAsyncIO_tests qvClient_AsyncIOSocket_tests qvDiscovery_tests \
    qvDiscovery_netns_tests qvAWGCompilerLib_tests qvCore_tests qvCore_netns_tests" \
  "$here/scripts/sanitize.sh" thread -L '^(qvThread|qvAsyncIO|qvClient_AsyncIOSocket|qvDiscovery|qvAWGCompilerLib|qvCore)$'
