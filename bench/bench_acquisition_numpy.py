#!/usr/bin/python3
"""numpy beside bench_acquisition.cpp: numpy.interp on the resampler's data and
numpy.fft.rfft(x * w) on the FFT worker's rows, w = numpy.hanning(N) made once
as the job reuses its window.

    /usr/bin/python3 bench/bench_acquisition_numpy.py [--cpp build/bench/bench_acquisition]

Builds the same jittered samples, column times and rows as
bench_acquisition.cpp, times numpy on them and prints milliseconds per run;
with --cpp it runs the C++ benchmark too and prints each time over numpy's
(goal: at most 1.0), and the resampler into one row throughout, into a new
row and a plain interpolation loop on the same samples.

The resampler and numpy.interp take turns: ROUNDS rounds, each a slice of
SLICE seconds of numpy.interp right before or (every other round) right
after one of the resampler, its other cases beside them. Each figure is
the median of its slices' mean times, so a change of load on the machine
reaches both sides alike. The FFT jobs and numpy.fft.rfft take turns the
same way."""

import argparse
import statistics

import numpy as np

from jittered_samples import SPACING, STEP, column_times, jittered_samples
import side_by_side
from side_by_side import seconds_per_run, taking_turns

COLUMNS = 1000000
ROUNDS = 9
SLICE = 0.5
RESAMPLER = "BM_DataResamplerLinear"
# The resampler's own baselines, without numpy.
RESAMPLER_BASELINES = ("BM_DataResamplerReusedRow", "BM_DataResamplerNewRow", "BM_PlainInterpolationLoop")


def resampler_data():
    t, v = jittered_samples(COLUMNS * STEP // SPACING + 2)
    return t, v, column_times(COLUMNS)


def cpp_slice(cpp, names):
    """Mean milliseconds per run of each benchmark of `names`, run for SLICE seconds each."""
    return {name: r["real_time"] for name, r in side_by_side.cpp_slice(cpp, names, SLICE).items()}


def interleaved(interp, cpp):
    """Median milliseconds per run of numpy.interp and, with `cpp`, of each resampler case."""
    slices = {name: [] for name in (RESAMPLER,) + RESAMPLER_BASELINES} if cpp else {}
    numpy_ms = []

    def resampler():
        for name, ms in cpp_slice(cpp, [RESAMPLER]).items():
            slices[name].append(ms)

    def numpy_slice():
        numpy_ms.append(seconds_per_run(interp, SLICE) * 1e3)

    for turn in range(ROUNDS):
        if not cpp:
            numpy_slice()
            continue
        # numpy and the resampler side by side, each first in every other round.
        for step in (numpy_slice, resampler) if turn % 2 == 0 else (resampler, numpy_slice):
            step()
        for name, ms in cpp_slice(cpp, RESAMPLER_BASELINES).items():
            slices[name].append(ms)
    return statistics.median(numpy_ms), {name: statistics.median(ms) for name, ms in slices.items()}


def fft_row(n):
    t = np.arange(n, dtype=np.float64)
    return np.cos(0.37 * t) + 0.5 * np.sin(0.011 * t)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_acquisition binary")
    args = parser.parse_args()
    t, v, columns = resampler_data()
    interp_ms, resampler_ms = interleaved(lambda: np.interp(columns, t, v), args.cpp)
    numpy_ms = {RESAMPLER: interp_ms}
    cpp_ms = {RESAMPLER: resampler_ms.get(RESAMPLER)}
    for bit in range(10, 21, 2):
        x = fft_row(1 << bit)
        w = np.hanning(len(x))
        name = f"BM_FFTWorkerJob/{bit}"
        numpy_ms[name], fft = taking_turns(lambda: np.fft.rfft(x * w), args.cpp, [name])
        if fft:
            cpp_ms[name] = fft[name]["real_time"]
    for name, ms in numpy_ms.items():
        line = f"{name:28} numpy {ms:9.3f} ms"
        if cpp_ms.get(name) is not None:
            line += f"  C++ {cpp_ms[name]:9.3f} ms  {cpp_ms[name] / ms:5.2f}x numpy"
        print(line)
    for name in RESAMPLER_BASELINES:
        if name in resampler_ms:
            print(f"{name:28} C++ {resampler_ms[name]:9.3f} ms")


if __name__ == "__main__":
    main()
