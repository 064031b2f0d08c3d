#!/usr/bin/python3
"""numpy's moving average of one scope shot, beside the scope module's.

    /usr/bin/python3 bench/bench_scope_average_numpy.py [--cpp build/bench/bench_scope_average]

The same two channels of 2^20 16-bit samples as bench_scope_average.cpp,
scaled to float32, shifted by half a sample (the mean of neighbouring
samples, the last one held: what numpy.interp at the half-sample positions
gives, written as a user would, by slicing) and blended into a float32
average with weight 10; prints milliseconds per shot, and with --cpp the C++
benchmark's figures and the ratio to numpy's time, the two taking turns
in rounds and each figure the median of its slices."""

import argparse

import numpy as np

from side_by_side import taking_turns

N = 1 << 20
CHANNELS = 2
CPP_BENCHMARKS = ["BM_ScopeMovingAverage", "BM_PlainScaleAndBlend"]


def samples():
    i = np.arange(N, dtype=np.float64)
    return np.stack([np.round(20000.0 * np.sin(i * 1e-3 + k)).astype(np.int16) for k in range(CHANNELS)])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_scope_average binary")
    args = parser.parse_args()

    shot = samples()
    factor = np.float32(2.0 / 11.0)
    average = np.zeros((CHANNELS, N), dtype=np.float32)

    def run():
        for k in range(CHANNELS):
            scaled = shot[k].astype(np.float32) * np.float32(1.0 / 32768.0)
            shifted = np.empty_like(scaled)
            shifted[:-1] = np.float32(0.5) * (scaled[:-1] + scaled[1:])
            shifted[-1] = scaled[-1]
            average[k] = shifted * factor + average[k] * (np.float32(1.0) - factor)

    numpy_ms, cpp = taking_turns(run, args.cpp, CPP_BENCHMARKS)
    print(f"{'numpy scale, half-sample, blend':32} {numpy_ms:9.2f} ms")
    for name, b in cpp.items():
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
        print(f"{name:32} {ms:9.2f} ms  {ms / numpy_ms:5.2f}x numpy")


if __name__ == "__main__":
    main()
