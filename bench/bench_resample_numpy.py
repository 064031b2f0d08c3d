#!/usr/bin/python3
"""numpy.interp on the data of bench_resample.cpp, beside the C++ grid resampling.

    /usr/bin/python3 bench/bench_resample_numpy.py [--samples 10000000]
        [--cpp build/bench/bench_resample]

Builds the same jittered timestamps and values as bench_resample.cpp,
interpolates them at the same column times with numpy.interp and prints
milliseconds per run and samples per second; with --cpp it runs the C++
benchmark too and prints both side by side."""

import argparse

import numpy as np

from jittered_samples import START, STEP, column_times, jittered_samples
from side_by_side import cpp_results, seconds_per_run


def data(n):
    t, v = jittered_samples(n)
    cols = (int(t[-1]) - START) // STEP - 1
    return t, v, column_times(cols)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=10000000)
    parser.add_argument("--cpp", help="path of the bench_resample binary")
    args = parser.parse_args()

    t, v, columns = data(args.samples)
    interp = seconds_per_run(lambda: np.interp(columns, t, v))
    print(f"{'numpy.interp':32} {interp * 1e3:9.1f} ms  {args.samples / interp / 1e6:8.1f} M samples/s"
          f"  ({len(columns)} columns)")
    if args.cpp:
        for name, b in cpp_results(args.cpp).items():
            ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
            print(f"{name:32} {ms:9.1f} ms  {b['items_per_second'] / 1e6:8.1f} M samples/s")


if __name__ == "__main__":
    main()
