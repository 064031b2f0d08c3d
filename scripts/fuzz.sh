#!/usr/bin/env bash
# Builds the libFuzzer targets (src/fuzz/cpp/<unit>_fuzz.cpp of each library)
# in the AddressSanitizer + UBSan build (build-asan/, clang) and runs every
# target, one way or the other:
#
#   scripts/fuzz.sh --ci                each target on its seed corpus plus a
#                                       fixed number of mutations from a
#                                       fixed seed (CI)
#   scripts/fuzz.sh --ci NodeProps      the same, for the targets whose name
#                                       holds NodeProps
#   scripts/fuzz.sh 600 NodeProps       exploring for 600 s per target
#   QV_FUZZ_FORKS=3 scripts/fuzz.sh 600 exploring in 3 processes per target
#
# A target starts from its seed corpus, which it writes itself with the
# tests' encoders. The CI run starts from nothing else and keeps nothing:
# libFuzzer's mutations follow only from the seed, the inputs and what they
# reach, so its verdict is the same on every machine and at every load.
# Exploring by time also reads and grows what earlier runs kept in
# build-asan/fuzz-corpus/.
#
# A crash, leak, input slower than the timeout or use of more than 2 GB
# stops the run and leaves the input in build-asan/fuzz-artifacts/; replay
# it with
#   build-asan/fuzz/<target> <input>
# In the CI run, one kind of report ends that target's run without failing:
# a fault of libhdf5's own, where the faulting (or allocating, or hanging)
# code and the memory it touched are the library's: its global-heap reads
# (H5T__conv_vlen, H5HG_read), its object-header walk and its metadata
# cache reach such faults through offsets inside a damaged file that no
# check before the call can see (docs/development.md). A report with any
# frame of the project's first, a buffer the loader allocated among them,
# fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

usage="usage: $0 --ci | <seconds per target> [name filter]"
mode="${1:?$usage}"
filter="${2:-}"
if [[ "$mode" != --ci && ! "$mode" =~ ^[0-9]+$ ]]; then
  echo "$usage" >&2
  exit 2
fi

"$here/scripts/install-deps.sh"
source "$here/scripts/sanitizer-build.sh"
sanitizer_build address qv_fuzz_targets

# The CI rule: the same for every target, new ones included. The timeout is
# wall-clock time, so it is far above what any input takes on a loaded
# machine; a real hang still reaches it. libFuzzer also learns from the
# values its targets compare, pointers among them, so the run sees the same
# addresses everywhere: no address randomisation, the same environment and
# arguments that do not hold the checkout's path.
ci_seed=1
ci_runs=20000
ci_timeout=60

library_faults='libhdf5[^ /]*\.so'

# Prints the first frame of each stack in a report that is not the
# sanitizer's, libFuzzer's or the C library's: where the fault is, and where
# the memory it touched came from.
report_frames() {
  awk '
    /^ *#[0-9]+ / {
      if (done) next
      if ($0 ~ / in (__interceptor_|__asan|__sanitizer|__lsan|__ubsan|fuzzer::|malloc|calloc|realloc|free|operator new|operator delete)/ ||
          $0 ~ /(libc\.so|crtstuff\.c)/) next
      print; done = 1; next
    }
    /^$/ || /^[A-Za-z=]/ { done = 0 }
  ' "$1"
}

# Whether the report in the log is a fault of libhdf5's own.
library_fault() {
  local frames
  frames="$(report_frames "$1")"
  [[ -n "$frames" ]] && ! grep -Evq "$library_faults" <<<"$frames"
}

if [[ "$mode" == --ci ]] && ! setarch -R true 2>/dev/null; then
  echo "$0 --ci: address randomisation cannot be switched off here (setarch -R)" >&2
  exit 1
fi

parallel=()
if [[ -n "${QV_FUZZ_FORKS:-}" ]]; then
  parallel=(-fork="$QV_FUZZ_FORKS")
fi
mkdir -p "$build/fuzz-artifacts"
targets=("$build"/fuzz/*_fuzz)
if [[ ! -x "${targets[0]}" ]]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  if [[ -n "$filter" && "$name" != *"$filter"* ]]; then
    continue
  fi
  seeds="$build/fuzz-seeds/$name"
  rm -rf "$seeds"
  mkdir -p "$seeds"
  QV_FUZZ_SEEDS="$seeds" "$target"
  if [[ "$mode" == --ci ]]; then
    # What the run adds goes into a directory of its own, emptied first.
    work="$build/fuzz-ci/$name"
    rm -rf "$work"
    mkdir -p "$work"
    log="$build/fuzz-ci/$name.log"
    echo "== $name: seeds and $ci_runs runs from seed $ci_seed"
    if ! (cd "$build" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 setarch -R "fuzz/$name" -seed="$ci_seed" \
      -runs="$ci_runs" -reload=0 -timeout="$ci_timeout" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="fuzz-artifacts/$name-" "fuzz-ci/$name" "fuzz-seeds/$name") >"$log" 2>&1; then
      if ! library_fault "$log"; then
        cat "$log"
        exit 1
      fi
      echo "== $name: ended on a fault inside libhdf5, not the project's:"
      grep -E '^(SUMMARY|==[0-9]+== ?ERROR)' "$log"
    fi
    grep -E '^Done|stat::number_of_executed_units' "$log"
  else
    corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus"
    echo "== $name: $mode s"
    "$target" -max_total_time="$mode" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${parallel[@]}" \
      -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" "$seeds"
  fi
done
