#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and
# Python) through CTest; then every C++ test under AddressSanitizer + UBSan,
# each fuzz target for a few seconds, and the tests of the libraries below
# the core under ThreadSanitizer. Each instrumented kind has a build
# directory of its own (docs/development.md, "Sanitizers and fuzzing"). Each stage's time
# is printed as it ends.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

# Paths inside the tree are hashed relative to it, so a fresh checkout
# anywhere reuses what the compiler cache holds from another.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"

stage() {
  local name="$1" start="$SECONDS"
  shift
  "$@"
  echo "== $name: $((SECONDS - start)) s"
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
stage "fuzz: every target for 5 s" "$here/scripts/fuzz.sh" 5
stage "ThreadSanitizer: the libraries below the core" env \
  QV_SANITIZE_TARGETS="qvThread_tests qvAsyncIO_tests qvClient_AsyncIOSocket_tests qvDiscovery_tests qvDiscovery_netns_tests" \
  "$here/scripts/sanitize.sh" thread -L '^(qvThread|qvAsyncIO|qvClient_AsyncIOSocket|qvDiscovery)$'
