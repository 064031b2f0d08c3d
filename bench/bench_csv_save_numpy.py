#!/usr/bin/python3
"""numpy.savetxt of the demodulator samples of bench_csv_save.cpp, beside the CSV writer.

    /usr/bin/python3 bench/bench_csv_save_numpy.py [--samples 10000000]
        [--cpp build/bench/bench_csv_save]

Builds the same ten columns as bench_csv_save.cpp (chunk, timestamp, x, y,
freq, phase, dio, trigger, auxin0, auxin1), writes them with numpy.savetxt
in the writer's number forms ("%.6g", "%.14g" for the frequency) into a
temporary file and prints seconds per run and samples per second; with
--cpp it runs the C++ benchmark too and prints both side by side."""

import argparse
import json
import os
import subprocess
import tempfile
import time

import numpy as np


def columns(n):
    i = np.arange(n, dtype=np.uint64)
    t = i.astype(np.float64) * 1e-3
    return np.column_stack([np.zeros(n), (1000000 + 100 * i).astype(np.float64), np.sin(t), np.cos(t), 1e6 + t,
                            np.fmod(t, 6.283185307179586), (i & np.uint64(0xFF)).astype(np.float64), np.zeros(n),
                            0.5 * np.sin(2 * t), np.full(n, -0.25)])


FORMAT = ["%d", "%d", "%.6g", "%.6g", "%.14g", "%.6g", "%d", "%d", "%.6g", "%.6g"]


def savetxt_seconds(data):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "rows.csv")
        start = time.perf_counter()
        np.savetxt(path, data, fmt=FORMAT, delimiter=";",
                   header="chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1", comments="")
        return time.perf_counter() - start, os.path.getsize(path)


def cpp_results(binary):
    out = subprocess.run([binary, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=10000000)
    parser.add_argument("--cpp", help="path of the bench_csv_save binary")
    args = parser.parse_args()

    seconds, size = savetxt_seconds(columns(args.samples))
    print(f"{'numpy.savetxt':32} {seconds:9.2f} s  {args.samples / seconds / 1e6:8.2f} M samples/s"
          f"  {size / seconds / 1e6:8.1f} MB/s")
    if args.cpp:
        for name, b in cpp_results(args.cpp).items():
            s = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"] / 1e9
            print(f"{name:32} {s:9.2f} s  {b['items_per_second'] / 1e6:8.2f} M samples/s"
                  f"  {b['bytes_per_second'] / 1e6:8.1f} MB/s")


if __name__ == "__main__":
    main()
