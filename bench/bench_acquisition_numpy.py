#!/usr/bin/python3
"""numpy beside bench_acquisition.cpp: numpy.interp on the resampler's data and
numpy.fft.rfft(x * w) on the FFT worker's rows, w = numpy.hanning(N) made once
as the job reuses its window.

    /usr/bin/python3 bench/bench_acquisition_numpy.py [--cpp build/bench/bench_acquisition]

Builds the same jittered samples, column times and rows as
bench_acquisition.cpp, times numpy on them and prints milliseconds per run;
with --cpp it runs the C++ benchmark too and prints each time over numpy's
(goal: at most 1.0), and the resampler into one row throughout, into a new
row and a plain interpolation loop on the same samples."""

import argparse
import re

import numpy as np

from jittered_samples import SPACING, STEP, column_times, jittered_samples
from side_by_side import cpp_results, seconds_per_run

COLUMNS = 1000000


def resampler_data():
    t, v = jittered_samples(COLUMNS * STEP // SPACING + 2)
    return t, v, column_times(COLUMNS)


def cpp_run(cpp, name):
    """The C++ result of benchmark `name`, whatever its minimum time; None without one."""
    for key, r in cpp.items():
        if re.fullmatch(re.escape(name) + r"(/min_time:[0-9.]+)?(/real_time)?", key):
            return r
    return None


def fft_row(n):
    t = np.arange(n, dtype=np.float64)
    return np.cos(0.37 * t) + 0.5 * np.sin(0.011 * t)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_acquisition binary")
    args = parser.parse_args()
    numpy_ms = {}
    t, v, columns = resampler_data()
    numpy_ms["BM_DataResamplerLinear"] = seconds_per_run(lambda: np.interp(columns, t, v)) * 1e3
    for bit in range(10, 21, 2):
        x = fft_row(1 << bit)
        w = np.hanning(len(x))
        numpy_ms[f"BM_FFTWorkerJob/{bit}"] = seconds_per_run(lambda: np.fft.rfft(x * w)) * 1e3
    cpp = cpp_results(args.cpp) if args.cpp else {}
    for name, ms in numpy_ms.items():
        line = f"{name:28} numpy {ms:9.3f} ms"
        r = cpp_run(cpp, name)
        if r:
            line += f"  C++ {r['real_time']:9.3f} ms  {r['real_time'] / ms:5.2f}x numpy"
        print(line)
    # The resampler's own baselines, without numpy.
    for name in ("BM_DataResamplerReusedRow", "BM_DataResamplerNewRow", "BM_PlainInterpolationLoop"):
        r = cpp_run(cpp, name)
        if r:
            print(f"{name:28} C++ {r['real_time']:9.3f} ms")


if __name__ == "__main__":
    main()
