#!/usr/bin/python3
"""numpy.fft.fft(s * numpy.hanning(N)) on the samples of bench_zoomfft.cpp.

    /usr/bin/python3 bench/bench_zoomfft_numpy.py [--cpp build/bench/bench_zoomfft]

Builds the same modulated tone as bench_zoomfft.cpp for N = 2^15 and 2^20,
times the windowed numpy FFT and prints milliseconds per run; with --cpp it
runs the C++ benchmark too and prints each BinaryFFT time over numpy's
(goal: at most 1.0)."""

import argparse

import numpy as np

from side_by_side import cpp_results, seconds_per_run


def samples(n):
    t = np.arange(n, dtype=np.float64)
    return (1.0 + 0.2 * np.cos(0.01 * t)) * np.exp(1j * (0.3 * t + 0.5 * np.sin(0.001 * t)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_zoomfft binary")
    args = parser.parse_args()
    numpy_ms = {}
    for bit in (15, 20):
        s = samples(1 << bit)
        numpy_ms[bit] = seconds_per_run(lambda: np.fft.fft(s * np.hanning(len(s)))) * 1e3
        print(f"{'numpy fft(s * hanning) 2^%d' % bit:36} {numpy_ms[bit]:9.2f} ms")
    if args.cpp:
        for name, r in cpp_results(args.cpp).items():
            bit = int(name.split("/")[-1])
            print(f"{name:36} {r['real_time']:9.2f} ms  {r['real_time'] / numpy_ms[bit]:5.2f}x numpy")


if __name__ == "__main__":
    main()
