"""Timing helpers of the Python benchmarks that run beside a C++ benchmark."""

import json
import re
import statistics
import subprocess
import time


def seconds_per_run(fn, seconds=3.0):
    """Mean wall time of fn after one warm-up run, over about `seconds`."""
    fn()
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        fn()
        runs += 1
    return (time.perf_counter() - start) / runs


def best_time(run, repeats):
    """Best and median wall time of `repeats` calls of `run`."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def cpp_results(binary, *flags):
    """The Google Benchmark results of `binary` run with `flags`, by benchmark name."""
    out = subprocess.run([binary, "--benchmark_format=json", *flags], check=True, capture_output=True,
                         text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def cpp_run(results, name):
    """The result of benchmark `name` in `results`, whatever its minimum time; None without one."""
    for key, r in results.items():
        if re.fullmatch(re.escape(name) + r"(/min_time:[0-9.]+)?(/real_time)?", key):
            return r
    return None


def cpp_slice(binary, names, seconds):
    """The results of the benchmarks `names` of `binary`, each run for `seconds`, by name."""
    results = cpp_results(binary, "--benchmark_filter=^(%s)(/|$)" % "|".join(map(re.escape, names)),
                          "--benchmark_min_time=%g" % seconds)
    return {name: cpp_run(results, name) for name in names}


def taking_turns(fn, binary, names, rounds=5, seconds=0.5):
    """`fn` and the benchmarks `names` of `binary` side by side, so that a change of
    load on the machine reaches both alike: `rounds` rounds of a slice of `seconds`
    of each, `fn` first in every other round. Returns the median of `fn`'s mean
    milliseconds per run and, by name, the result of the benchmark's median slice
    (none without `binary`)."""
    own_ms, slices = [], {name: [] for name in names} if binary else {}

    def own_slice():
        own_ms.append(seconds_per_run(fn, seconds) * 1e3)

    def cpp_turn():
        for name, r in cpp_slice(binary, names, seconds).items():
            slices[name].append(r)

    for turn in range(rounds):
        steps = (own_slice, cpp_turn) if turn % 2 == 0 else (cpp_turn, own_slice)
        for step in steps if binary else (own_slice,):
            step()
    middle = {name: sorted(rs, key=lambda r: r["real_time"])[len(rs) // 2] for name, rs in slices.items()}
    return statistics.median(own_ms), middle
