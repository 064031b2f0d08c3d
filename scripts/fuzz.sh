#!/usr/bin/env bash
# Builds the libFuzzer targets (src/fuzz/cpp/<unit>_fuzz.cpp of each library)
# in the AddressSanitizer + UBSan build (build-asan/, clang) and runs each
# target for the given number of seconds:
#
#   scripts/fuzz.sh 5                   every target for 5 s (CI)
#   scripts/fuzz.sh 600 NodeProps       the targets whose name holds NodeProps
#   QV_FUZZ_FORKS=3 scripts/fuzz.sh 600 each target in 3 processes at once
#
# A target starts from its seed corpus, which it writes itself with the
# tests' encoders, and from what earlier runs kept in build-asan/fuzz-corpus/.
# A crash, leak, input slower than 10 s or use of more than 2 GB stops the
# run and leaves the input in build-asan/fuzz-artifacts/; replay it with
#   build-asan/fuzz/<target> <input>
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
source "$here/scripts/sanitizer-build.sh"

seconds="${1:?usage: $0 <seconds per target> [name filter]}"
filter="${2:-}"
sanitizer_build address qv_fuzz_targets

parallel=()
if [[ -n "${QV_FUZZ_FORKS:-}" ]]; then
  parallel=(-fork="$QV_FUZZ_FORKS")
fi
mkdir -p "$build/fuzz-artifacts"
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target")"
  if [[ -n "$filter" && "$name" != *"$filter"* ]]; then
    continue
  fi
  corpus="$build/fuzz-corpus/$name"
  seeds="$build/fuzz-seeds/$name"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  QV_FUZZ_SEEDS="$seeds" "$target"
  echo "== $name: $seconds s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" "$seeds"
done
