#!/usr/bin/python3
"""scipy.signal.lfilter and a numpy crossing detector on the data of bench_trigger.cpp.

    /usr/bin/python3 bench/bench_trigger_numpy.py [--samples 1048576]
        [--cpp build/bench/bench_trigger]

Builds the same noisy sine as bench_trigger.cpp, filters it with the same
second-order Butterworth low-pass (scipy.signal.butter(2, 0.02) and
lfilter), finds the rising crossings of the level with numpy, interpolates
their times between the two samples as the trigger does, and prints
milliseconds per run and samples per second; with --cpp it runs the C++
benchmark too and prints both side by side, the two taking turns in rounds
and each figure the median of its slices. The trigger decides only once
its filter has settled (from the 54th sample on), so it may find a crossing
fewer at the start."""

import argparse

import numpy as np
import scipy.signal

from side_by_side import taking_turns

LEVEL = 0.1
WN = 0.02  # 10 Hz at 1 kHz, relative to the Nyquist frequency
FIRST_TIMESTAMP = 1000000
TICKS_PER_SAMPLE = 1000
CPP_BENCHMARKS = ["BM_EdgeTriggerWithLowpass", "BM_PlainBiquadAndCrossings"]


def data(n):
    i = np.arange(n, dtype=np.uint64)
    noise = ((i * np.uint64(2654435761)) % np.uint64(1000)).astype(np.float64) / 1000.0 - 0.5
    return np.sin(2.0 * np.pi * 2.0 * i.astype(np.float64) * 1e-3) + 1.2 * noise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=1 << 20)
    parser.add_argument("--cpp", help="path of the bench_trigger binary")
    args = parser.parse_args()

    x = data(args.samples)
    b, a = scipy.signal.butter(2, WN)

    t = FIRST_TIMESTAMP + TICKS_PER_SAMPLE * np.arange(args.samples, dtype=np.uint64)

    def detect():
        d = scipy.signal.lfilter(b, a, x) - LEVEL
        j = np.flatnonzero((d[:-1] <= 0) & (d[1:] > 0)) + 1
        # The crossing time between the samples, truncated toward the earlier one.
        offset = np.trunc(d[j - 1] * TICKS_PER_SAMPLE / (d[j] - d[j - 1])).astype(np.int64)
        return t[j - 1] - offset.astype(np.uint64)

    crossings = len(detect())
    numpy_ms, cpp = taking_turns(detect, args.cpp, CPP_BENCHMARKS)
    print(f"{'lfilter + numpy crossings':32} {numpy_ms:9.1f} ms  {args.samples / numpy_ms / 1e3:8.1f} M samples/s"
          f"  ({crossings} crossings)")
    for name, r in cpp.items():
        ms = r["real_time"] if r["time_unit"] == "ms" else r["real_time"] / 1e6
        print(f"{name:32} {ms:9.1f} ms  {r['items_per_second'] / 1e6:8.1f} M samples/s"
              f"  ({int(r['triggers'])} triggers)")


if __name__ == "__main__":
    main()
