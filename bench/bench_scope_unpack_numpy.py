#!/usr/bin/python3
"""Scope sample unpacking with numpy, vectorised, beside the C++ unpacking.

    /usr/bin/python3 bench/bench_scope_unpack_numpy.py [--samples 1048576]
        [--cpp build/bench/bench_scope_unpack]

Unpacks the byte pattern that bench_scope_unpack.cpp uses (12-, 16- and
24-bit packing) into the same sample words and prints samples per second;
with --cpp it runs the C++ benchmark too and prints both side by side."""

import argparse
import json
import subprocess
import time

import numpy as np


def pattern(n):
    return ((np.arange(n, dtype=np.uint64) * np.uint64(2654435761)) >> np.uint64(13)).astype(np.uint8)


def unpack12(b):
    g = b[: len(b) // 3 * 3].reshape(-1, 3).astype(np.uint16)
    out = np.empty(2 * len(g), dtype=np.uint16)
    out[0::2] = (g[:, 0] | ((g[:, 1] & 0xF) << 8)) << 4
    out[1::2] = ((g[:, 1] >> 4) | (g[:, 2] << 4)) << 4
    return out.view(np.int16)


def unpack16(b):
    return b[: len(b) // 2 * 2].view("<i2").copy()


def unpack24(b):
    g = b[: len(b) // 3 * 3].reshape(-1, 3).astype(np.uint32)
    return ((g[:, 0] | (g[:, 1] << 8) | (g[:, 2] << 16)) << 8).view(np.int32)


def rate(fn, data, samples, seconds=1.0):
    fn(data)
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        fn(data)
        n += 1
    return n * samples / (time.perf_counter() - start)


def cpp_rates(binary):
    out = subprocess.run([binary, "--benchmark_filter=BM_ScopeUnpack", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        rates[b["name"].split("/")[0][-2:]] = b["items_per_second"]
    return rates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--samples", type=int, default=1 << 20)
    ap.add_argument("--cpp", help="path of the bench_scope_unpack binary")
    args = ap.parse_args()
    n = args.samples
    cases = {"12": (unpack12, n * 3 // 2), "16": (unpack16, n * 2), "24": (unpack24, n * 3)}
    cpp = cpp_rates(args.cpp) if args.cpp else {}
    print("%-7s %18s %18s" % ("packing", "numpy samples/s", "C++ samples/s"))
    for bits, (fn, nbytes) in cases.items():
        data = pattern(nbytes)
        assert len(fn(data)) == n
        print("%-7s %18.3e %18s" % (bits + "-bit", rate(fn, data, n),
                                     "%.3e" % cpp[bits] if bits in cpp else "-"))


if __name__ == "__main__":
    main()
