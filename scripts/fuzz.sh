#!/usr/bin/env bash
# Builds the libFuzzer targets (src/fuzz/cpp/<unit>_fuzz.cpp of each library)
# with clang, AddressSanitizer and UBSan in build-fuzz/, and runs each target
# for the given number of seconds:
#
#   scripts/fuzz.sh 5                   every target for 5 s (CI)
#   scripts/fuzz.sh 3600 NodeProps      the targets whose name holds NodeProps
#
# A target starts from its seed corpus, which it writes itself with the
# tests' encoders, and from what earlier runs kept in build-fuzz/corpus/.
# A crash, leak, input slower than 10 s or use of more than 2 GB stops the
# run and leaves the input in build-fuzz/artifacts/; replay it with
#   build-fuzz/fuzz/<target> <input>
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

seconds="${1:?usage: $0 <seconds per target> [name filter]}"
filter="${2:-}"
build="$here/build-fuzz"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DQV_FUZZ=ON -DQV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target qv_fuzz_targets

mkdir -p "$build/artifacts"
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target")"
  if [[ -n "$filter" && "$name" != *"$filter"* ]]; then
    continue
  fi
  corpus="$build/corpus/$name"
  seeds="$build/seeds/$name"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  QV_FUZZ_SEEDS="$seeds" "$target"
  echo "== $name: $seconds s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "$seeds"
done
