#!/usr/bin/env bash
# Builds the libraries and their C++ tests with sanitizers, in a build
# directory of their own, and runs the C++ tests under them. A report fails
# the test that caused it.
#
#   scripts/sanitize.sh            AddressSanitizer + UBSan   (build-asan/)
#   scripts/sanitize.sh thread     ThreadSanitizer            (build-tsan/)
#
# Extra arguments go to ctest, e.g. `scripts/sanitize.sh thread -L qvThread`.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

kind="${1:-address}"
shift || true
case "$kind" in
  address) build="$here/build-asan"; sanitizers=address,undefined ;;
  thread) build="$here/build-tsan"; sanitizers=thread ;;
  *) echo "usage: $0 [address|thread] [ctest arguments...]" >&2; exit 2 ;;
esac

# Warnings are the normal build's business; this one looks for reports.
cmake -S "$here" -B "$build" -G Ninja -DQV_SANITIZE="$sanitizers" -DQV_BUILD_BENCHMARKS=OFF \
  -DQV_WERROR=OFF >/dev/null
cmake --build "$build"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
