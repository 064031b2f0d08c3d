#!/usr/bin/python3
"""scipy.io.savemat of the demodulator columns of bench_mat_save.cpp.

    /usr/bin/python3 bench/bench_mat_save_scipy.py [--cpp build/bench/bench_mat_save]

Builds the same ten million samples as bench_mat_save.cpp (timestamp, x, y,
frequency, phase, bits, auxin0, auxin1), saves them nested as
dev8.demods.sample with scipy.io.savemat and prints milliseconds per save
and the peak memory of the saving process; with --cpp it runs the C++ save
in a process of its own and prints the same two figures beside it."""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.io as sio

SAMPLES = 10000000


def columns():
    i = np.arange(SAMPLES, dtype=np.uint64)
    t = i.astype(np.float64) * 1e-3
    row = lambda a: a.reshape(1, -1)
    return {
        "timestamp": row(np.uint64(1000000) + np.uint64(64) * i),
        "x": row(np.sin(t)),
        "y": row(np.cos(t)),
        "frequency": row(np.full(SAMPLES, 1e6)),
        "phase": row(t),
        "bits": row((i & np.uint64(0xFF)).astype(np.uint32)),
        "auxin0": row(np.full(SAMPLES, 0.5)),
        "auxin1": row(np.full(SAMPLES, -0.5)),
    }


def save_with_scipy(runs):
    data = {"dev8": {"demods": {"sample": columns()}}}
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "scipy.mat")
        sio.savemat(path, data)
        start, cpu = time.perf_counter(), time.process_time()
        for _ in range(runs):
            sio.savemat(path, data)
        seconds = (time.perf_counter() - start) / runs
        cpu = (time.process_time() - cpu) / runs
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"ms": seconds * 1e3, "cpu_ms": cpu * 1e3, "peak_mb": peak}))


def child(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return out, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_mat_save binary")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        save_with_scipy(args.runs)
        return

    out, _ = child([sys.executable, __file__, "--child", "--runs", str(args.runs)])
    scipy_result = json.loads(out)
    print(f"{'scipy.io.savemat':28} {scipy_result['ms']:9.1f} ms  cpu {scipy_result['cpu_ms']:9.1f} ms"
          f"  peak {scipy_result['peak_mb']:7.0f} MB")
    if args.cpp:
        out, peak = child([args.cpp, "--benchmark_filter=BM_MatSaveDemodChunk", "--benchmark_format=json",
                           f"--benchmark_repetitions={args.runs}", "--benchmark_report_aggregates_only=true"])
        runs = {b["name"]: b for b in json.loads(out)["benchmarks"]}
        ms = runs["BM_MatSaveDemodChunk/real_time_median"]["real_time"]
        cpu = runs["BM_MatSaveDemodChunk/real_time_median"]["cpu_time"]
        print(f"{'MATInterfaceWrapper::save':28} {ms:9.1f} ms  cpu {cpu:9.1f} ms  peak {peak:7.0f} MB")
        print(f"ratio scipy / C++: time {scipy_result['ms'] / ms:.2f}, cpu {scipy_result['cpu_ms'] / cpu:.2f}, "
              f"peak memory {scipy_result['peak_mb'] / peak:.2f}")


if __name__ == "__main__":
    main()
