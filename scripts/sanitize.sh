#!/usr/bin/env bash
# Builds the libraries and their C++ tests with sanitizers, each kind in a
# build directory of its own, and runs the C++ tests under them. A report
# fails the test that caused it.
#
#   scripts/sanitize.sh            AddressSanitizer + UBSan   (build-asan/)
#   scripts/sanitize.sh thread     ThreadSanitizer            (build-tsan/)
#
# Extra arguments go to ctest, e.g. `scripts/sanitize.sh thread -L qvThread`.
# QV_SANITIZE_TARGETS names the targets to build (default: every C++ test).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
source "$here/scripts/sanitizer-build.sh"

kind="${1:-address}"
shift || true
case "$kind" in
  address | thread) ;;
  *) echo "usage: $0 [address|thread] [ctest arguments...]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
sanitizer_build "$kind" ${QV_SANITIZE_TARGETS:-qv_cpp_tests}

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp"
cd "$build"
# More tests than cores at once: most wait on a simulator (scripts/test.sh).
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc) + 4))}" --timeout 600 "$@"
