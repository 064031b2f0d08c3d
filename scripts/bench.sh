#!/usr/bin/env bash
# One run of every benchmark beside its baseline, each pair pinned to the same
# cores, printed as one Markdown table with the date, the commit, the cores
# and the load before and after.
#
#   scripts/bench.sh [JOB...]          every job, or the jobs named
#
#   QV_BENCH_CORES  cores for taskset (default 8-11)
#   QV_BUILD_DIR    the build with build/bench and build/python (default build)
#   QV_BENCH_OUT    keeps each job's output there (default: a new temporary
#                   directory, named on stderr)
#
# The jobs, their commands and how their output becomes rows are in
# bench/bench_table.py; progress goes to stderr, the table to stdout.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cores="${QV_BENCH_CORES:-8-11}"
build="$(cd "${QV_BUILD_DIR:-$here/build}" && pwd)"
table=(/usr/bin/python3 "$here/bench/bench_table.py")

export PYTHONPATH="$build/python:$here/simulator:$here/testing/python" QV_BUILD_DIR="$build"

load() { cut -d' ' -f1-3 /proc/loadavg | sed 's/ /, /g'; }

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
load_before="$(load)"
started=$SECONDS
ran=0
for job in "${jobs[@]}"; do
  IFS=$'\t' read -r -a command <<<"$job"
  name="${command[0]}"
  if [[ $# -gt 0 && -z "${wanted[$name]:-}" ]]; then
    continue
  fi
  rm -f "$out/$name.out" "$out/$name.failed"
  job_start=$SECONDS
  # The scripts import their helpers from bench/ and write into temporary directories.
  if (cd "$here/bench" && taskset -c "$cores" "${command[@]:1}") </dev/null >"$out/$name.out" 2>"$out/$name.err"; then
    echo "$name: $((SECONDS - job_start)) s" >&2
  else
    echo "exit $?: $(tail -n 1 "$out/$name.err")" >"$out/$name.failed"
    echo "$name: failed after $((SECONDS - job_start)) s, see $out/$name.err" >&2
  fi
  ran=$((ran + 1))
done
elapsed=$((SECONDS - started))

commit="$(git -C "$here" rev-parse --short HEAD)"
if [[ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]]; then
  commit="$commit with local changes"
fi
# Other work on the machine slows the plain baselines and the project unevenly.
quiet="a quiet machine"
if awk -v l="${load_before%%,*}" 'BEGIN { exit !(l >= 1) }'; then
  quiet="a LOADED machine: figures for development, not for claims"
fi
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, pinned to cores $cores (\`taskset -c $cores\`) of $(nproc),"\
  "load (1, 5, 15 min) before $load_before, after $(load), $quiet; jobs run: $ran, in $((elapsed / 60)) min"\
  "$((elapsed % 60)) s."
echo "Ratio of time: project time over baseline time (below 1 is faster); of throughput: project rate over baseline"\
  "rate (above 1 is faster)."
echo
"${table[@]}" table "$out"
