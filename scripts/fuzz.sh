#!/usr/bin/env bash
# Builds the libFuzzer targets (src/fuzz/cpp/<unit>_fuzz.cpp of each library)
# in the AddressSanitizer + UBSan build (build-asan/, clang) and runs every
# target, one way or the other:
#
#   scripts/fuzz.sh --ci                CI: each target as its kind asks (see
#                                       below), the targets side by side,
#                                       QV_FUZZ_JOBS (default: one per core)
#                                       at a time
#   scripts/fuzz.sh --ci NodeProps      the same, for the targets whose name
#                                       holds NodeProps
#   scripts/fuzz.sh 600 NodeProps       exploring for 600 s per target
#   QV_FUZZ_FORKS=3 scripts/fuzz.sh 600 exploring in 3 processes per target
#
# A target starts from its seed corpus, which it writes itself with the
# tests' encoders. In CI most targets explore from it: a fixed number of
# mutations from a fixed seed, starting from nothing else and keeping
# nothing. A target whose library faults on damaged input (the HDF5 loader,
# through libhdf5) has a stored corpus beside its source instead
# (src/fuzz/corpus/<target>/), and CI replays that and the seeds, each input
# once: exploring follows the coverage it sees, and on another machine it
# met another of the library's faults after another number of inputs, so
# only a replay gives one verdict everywhere. Exploring by time also starts
# from the stored corpus, and reads and grows what earlier runs kept in
# build-asan/fuzz-corpus/; what it finds is the developer's to judge and,
# once it replays cleanly, to merge into the stored corpus.
#
# A crash, leak, input slower than the timeout or use of more than 2 GB
# stops the run and leaves the input in build-asan/fuzz-artifacts/; replay
# it with
#   build-asan/fuzz/<target> <input>
# In the CI run, one kind of report ends that target's run without failing:
# a fault of libhdf5's own (scripts/fuzz-reports.sh, docs/development.md).
# A report with any frame of the project's first fails.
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

# The CI rule: the same for every target of a kind, new ones included. The
# timeout is wall-clock time, so it is far above what any input takes on a
# loaded machine; a real hang still reaches it. libFuzzer also learns from the
# values its targets compare, pointers among them, so the run sees the same
# addresses everywhere: no address randomisation, the same environment and
# arguments that do not hold the checkout's path. The binaries still hold
# it (the sanitizer's names of source files), so an exploration follows CI's
# only from a checkout at the same path.
ci_seed=1
ci_runs=20000
ci_timeout=60

source "$here/scripts/fuzz-reports.sh"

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
# The stored corpus of a target, beside its source, if it has one.
stored_corpus() {
  local dirs=("$here"/*/src/fuzz/corpus/"$1" "$here"/*/*/src/fuzz/corpus/"$1")
  local dir
  for dir in "${dirs[@]}"; do
    if [[ -d "$dir" ]]; then
      echo "$dir"
      return
    fi
  done
}

# One target's CI run; its log and exit status stay in fuzz-ci/. A target
# with a stored corpus replays it and its seeds, each input once; any other
# explores from its seeds for the fixed number of runs.
ci_run() {
  local name="$1" status=0 stored runs="$ci_runs"
  rm -rf "$build/fuzz-ci/$name"
  mkdir -p "$build/fuzz-ci/$name"
  stored="$(stored_corpus "$name")"
  if [[ -n "$stored" ]]; then
    cp "$stored"/* "$build/fuzz-ci/$name/"
    runs=0
  fi
  (cd "$build" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 setarch -R "fuzz/$name" -seed="$ci_seed" \
    -runs="$runs" -reload=0 -timeout="$ci_timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="fuzz-artifacts/$name-" "fuzz-ci/$name" "fuzz-seeds/$name") \
    >"$build/fuzz-ci/$name.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz-ci/$name.status"
}

names=()
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  if [[ -n "$filter" && "$name" != *"$filter"* ]]; then
    continue
  fi
  names+=("$name")
done

if [[ "$mode" == --ci ]]; then
  # Each target's run depends on nothing but its own seed and inputs, so
  # the targets run side by side, one per core.
  jobs_max="${QV_FUZZ_JOBS:-$(nproc)}"
  mkdir -p "$build/fuzz-ci"
  for name in "${names[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs_max)); do
      wait -n || true
    done
    (
      seeds="$build/fuzz-seeds/$name"
      rm -rf "$seeds"
      mkdir -p "$seeds"
      QV_FUZZ_SEEDS="$seeds" "$build/fuzz/$name" >"$build/fuzz-ci/$name.seeds.log" 2>&1
      ci_run "$name"
    ) &
  done
  wait
  failed=0
  for name in "${names[@]}"; do
    log="$build/fuzz-ci/$name.log"
    if [[ -n "$(stored_corpus "$name")" ]]; then
      echo "== $name: stored corpus and seeds, each input once"
    else
      echo "== $name: seeds and $ci_runs runs from seed $ci_seed"
    fi
    if [[ ! -f "$build/fuzz-ci/$name.status" ]]; then
      echo "== $name: its seeds could not be written:"
      cat "$build/fuzz-ci/$name.seeds.log"
      failed=1
      continue
    fi
    if [[ "$(cat "$build/fuzz-ci/$name.status")" != 0 ]]; then
      if ! library_fault "$log"; then
        cat "$log"
        failed=1
        continue
      fi
      echo "== $name: ended on a fault inside libhdf5, not the project's:"
      grep -E '^(SUMMARY|==[0-9]+== ?ERROR)' "$log"
    fi
    grep -E '^Done|stat::number_of_executed_units' "$log"
  done
  exit "$failed"
fi

for name in "${names[@]}"; do
  seeds="$build/fuzz-seeds/$name"
  rm -rf "$seeds"
  mkdir -p "$seeds"
  QV_FUZZ_SEEDS="$seeds" "$build/fuzz/$name"
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  stored="$(stored_corpus "$name")"
  echo "== $name: $mode s"
  "$build/fuzz/$name" -max_total_time="$mode" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" "$seeds" ${stored:+"$stored"}
done
