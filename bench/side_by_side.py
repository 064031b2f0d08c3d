"""Timing helpers of the Python benchmarks that run beside a C++ benchmark."""

import json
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
