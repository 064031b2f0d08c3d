#!/usr/bin/python3
"""Text waveform reading beside numpy.

    /usr/bin/python3 bench/bench_csv_read_numpy.py [--cpp build/bench/bench_csv_read]

Writes the 10^6-line text waveform that bench_csv_read.cpp reads
(sin(0.001 i) * 0.9, six decimals, one per line) and times numpy.loadtxt on
it, and, as the baseline of a cache hit, np.fromfile of the same doubles plus
hashlib.sha1 of the text file; with --cpp it runs the C++ benchmark in the
same run and prints the cold read over loadtxt (goal: at most 1) and the hit
over its baseline (goal: at most 2)."""

import argparse
import hashlib
import os
import tempfile

import numpy as np

from side_by_side import cpp_results, seconds_per_run

LINES = 1000000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpp", help="path of the bench_csv_read binary")
    args = ap.parse_args()
    samples = np.sin(0.001 * np.arange(LINES)) * 0.9
    with tempfile.TemporaryDirectory() as tmp:
        text, doubles = os.path.join(tmp, "wave.csv"), os.path.join(tmp, "wave.f8")
        np.savetxt(text, samples, fmt="%.6f")
        np.loadtxt(text).tofile(doubles)

        def hit_baseline():
            with open(text, "rb") as stream:
                hashlib.sha1(stream.read()).hexdigest()
            np.fromfile(doubles, "<f8")

        loadtxt_s = seconds_per_run(lambda: np.loadtxt(text), seconds=5.0)
        baseline_s = seconds_per_run(hit_baseline)
    print("%-36s %8s" % ("", "wall ms"))
    print("%-36s %8.1f" % ("numpy.loadtxt", loadtxt_s * 1e3))
    print("%-36s %8.1f" % ("np.fromfile + hashlib.sha1", baseline_s * 1e3))
    if args.cpp:
        results = cpp_results(args.cpp)
        for name, base, label in (("BM_CsvReadCold", loadtxt_s, "loadtxt"),
                                  ("BM_CsvReadHit", baseline_s, "fromfile+sha1"),
                                  ("BM_PlainStrtod", loadtxt_s, "loadtxt")):
            r = next(v for k, v in results.items() if k.split("/")[0] == name)
            print("%-36s %8.1f  (%.2fx %s)" % (name, r["real_time"], r["real_time"] / 1e3 / base, label))


if __name__ == "__main__":
    main()
