#!/usr/bin/python3
"""scipy.io.loadmat of the compressed variable of bench_mat_read.cpp.

    /usr/bin/python3 bench/bench_mat_read_scipy.py [--cpp build/bench/bench_mat_read]

Saves the same 25 million doubles (200 MB) as bench_mat_read.cpp with
scipy.io.savemat(do_compression=True), reads them back with
scipy.io.loadmat and prints milliseconds per read; with --cpp it runs the
C++ benchmark too and prints both side by side."""

import argparse
import json
import os
import subprocess
import tempfile
import time

import numpy as np
import scipy.io as sio

COUNT = 25000000


def seconds_per_run(fn, runs):
    """Wall and CPU seconds per call (the CPU time tells more on a busy machine)."""
    fn()
    start, cpu = time.perf_counter(), time.process_time()
    for _ in range(runs):
        fn()
    return (time.perf_counter() - start) / runs, (time.process_time() - cpu) / runs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_mat_read binary")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    values = ((np.arange(COUNT) % 4096) * 0.25).reshape(1, -1)
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "v.mat")
        sio.savemat(path, {"v": values}, do_compression=True)
        seconds, cpu = seconds_per_run(lambda: sio.loadmat(path), args.runs)
    print(f"{'scipy.io.loadmat':28} {seconds * 1e3:9.1f} ms  cpu {cpu * 1e3:9.1f} ms")
    if args.cpp:
        out = subprocess.run([args.cpp, "--benchmark_format=json", f"--benchmark_repetitions={args.runs}",
                              "--benchmark_report_aggregates_only=true"], check=True, capture_output=True,
                             text=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            print(f"{b['name']:40} {b['real_time']:9.1f} ms  cpu {b['cpu_time']:9.1f} ms")
            if b["name"].startswith("BM_MatReadCompressedVariable"):
                print(f"ratio scipy / C++: time {seconds * 1e3 / b['real_time']:.2f}, "
                      f"cpu {cpu * 1e3 / b['cpu_time']:.2f}")


if __name__ == "__main__":
    main()
