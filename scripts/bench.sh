#!/usr/bin/env bash
# Every benchmark beside its baseline, each pair pinned to the same cores,
# printed as one Markdown table with the date, the commit, the cores and the
# load before and after.
#
#   scripts/bench.sh [JOB...]            one run of every job, or the jobs named
#   scripts/bench.sh --runs N [JOB...]   N runs (3 without a number), each
#                                        started once the 1-minute load is
#                                        below 1; one table of each case's
#                                        median and spread, its goal met only
#                                        where every run met it
#
#   QV_BENCH_CORES  cores for taskset (default 8-11)
#   QV_BUILD_DIR    the build with build/bench and build/python (default build)
#   QV_BENCH_OUT    keeps each job's output there, a folder run<i> per run
#                   with --runs (default: a new temporary directory, named on
#                   stderr)
#   QV_BENCH_WAIT   with --runs, seconds each run waits for the load to fall
#                   below 1 before it starts anyway, called loaded (default 1800)
#
# The jobs, their commands and how their output becomes rows are in
# bench/bench_table.py; progress goes to stderr, the table to stdout.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cores="${QV_BENCH_CORES:-8-11}"
build="$(cd "${QV_BUILD_DIR:-$here/build}" && pwd)"
table=(/usr/bin/python3 "$here/bench/bench_table.py")
wait_limit="${QV_BENCH_WAIT:-1800}"

export PYTHONPATH="$build/python:$here/simulator:$here/testing/python" QV_BUILD_DIR="$build"

runs=0
if [[ "${1:-}" == "--runs" ]]; then
  shift
  runs=3
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    runs=$1
    shift
  fi
  [[ $runs -gt 0 ]] || { echo "--runs needs a count of at least 1" >&2; exit 2; }
fi

load() { cut -d' ' -f1-3 /proc/loadavg | sed 's/ /, /g'; }
quiet_now() { awk -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { exit !(l < 1) }'; }

mapfile -t jobs < <("${table[@]}" commands "$build")
[[ ${#jobs[@]} -gt 0 ]] || exit 1
declare -A known=() wanted=()
for job in "${jobs[@]}"; do known[${job%%$'\t'*}]=1; done
for name in "$@"; do
  if [[ -z "${known[$name]:-}" ]]; then
    echo "unknown job $name; the jobs: ${jobs[*]%%$'\t'*}" >&2
    exit 2
  fi
  wanted[$name]=1
done

out="${QV_BENCH_OUT:-$(mktemp -d -t qvBench-XXXXXX)}"
mkdir -p "$out"
echo "outputs in $out" >&2

commit="$(git -C "$here" rev-parse --short HEAD)"
if [[ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]]; then
  commit="$commit with local changes"
fi

# Runs the jobs into the folder $1 and prints the run's description.
run_jobs() {
  local dir="$1" load_before started ran=0 job name job_start quiet elapsed
  local -a command
  mkdir -p "$dir"
  load_before="$(load)"
  started=$SECONDS
  for job in "${jobs[@]}"; do
    IFS=$'\t' read -r -a command <<<"$job"
    name="${command[0]}"
    if [[ ${#wanted[@]} -gt 0 && -z "${wanted[$name]:-}" ]]; then
      continue
    fi
    rm -f "$dir/$name.out" "$dir/$name.failed"
    job_start=$SECONDS
    # The scripts import their helpers from bench/ and write into temporary directories.
    if (cd "$here/bench" && taskset -c "$cores" "${command[@]:1}") </dev/null >"$dir/$name.out" 2>"$dir/$name.err"; then
      echo "$name: $((SECONDS - job_start)) s" >&2
    else
      echo "exit $?: $(tail -n 1 "$dir/$name.err")" >"$dir/$name.failed"
      echo "$name: failed after $((SECONDS - job_start)) s, see $dir/$name.err" >&2
    fi
    ran=$((ran + 1))
  done
  elapsed=$((SECONDS - started))
  # Other work on the machine slows the plain baselines and the project unevenly.
  quiet="a quiet machine"
  if awk -v l="${load_before%%,*}" 'BEGIN { exit !(l >= 1) }'; then
    quiet="a LOADED machine: figures for development, not for claims"
  fi
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, pinned to cores $cores (\`taskset -c $cores\`) of $(nproc),"\
    "load (1, 5, 15 min) before $load_before, after $(load), $quiet; jobs run: $ran, in $((elapsed / 60)) min"\
    "$((elapsed % 60)) s."
}

ratio_note="Ratio of time: project time over baseline time (below 1 is faster); of throughput: project rate over"
ratio_note+=" baseline rate (above 1 is faster)."

if [[ $runs -eq 0 ]]; then
  run_jobs "$out"
  echo "$ratio_note"
  echo
  "${table[@]}" table "$out"
  exit 0
fi

descriptions=()
dirs=()
for ((run = 1; run <= runs; run++)); do
  waited=0
  echo "run $run of $runs: waiting for a 1-minute load below 1 (now $(load))" >&2
  until quiet_now || [[ $waited -ge $wait_limit ]]; do
    sleep 10
    waited=$((waited + 10))
  done
  waited_text="after waiting $waited s for a load below 1"
  if ! quiet_now; then
    waited_text="LOADED: the load stayed at 1 or more for the $wait_limit s it waited"
  fi
  dirs+=("$out/run$run")
  descriptions+=("Run $run, $waited_text: $(run_jobs "$out/run$run")")
done

echo "$runs runs; each row gives the median of the runs and their range, and a goal is met only where every run"\
  "met it."
echo
for description in "${descriptions[@]}"; do
  echo "- $description"
done
echo
echo "$ratio_note"
echo
"${table[@]}" runs "${dirs[@]}"
