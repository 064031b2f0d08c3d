#!/usr/bin/python3
"""numpy.fft.fft(s * numpy.hanning(N)) on the samples of bench_zoomfft.cpp.

    /usr/bin/python3 bench/bench_zoomfft_numpy.py [--cpp build/bench/bench_zoomfft]

Builds the same modulated tone as bench_zoomfft.cpp for N = 2^15 and 2^20,
times the windowed numpy FFT and prints milliseconds per run; with --cpp it
runs the C++ benchmark too and prints each BinaryFFT time over numpy's
(goal: at most 1.0), the two taking turns in rounds and each figure the
median of its slices."""

import argparse

import numpy as np

from side_by_side import taking_turns


def samples(n):
    t = np.arange(n, dtype=np.float64)
    return (1.0 + 0.2 * np.cos(0.01 * t)) * np.exp(1j * (0.3 * t + 0.5 * np.sin(0.001 * t)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_zoomfft binary")
    args = parser.parse_args()
    for bit in (15, 20):
        s = samples(1 << bit)
        names = [f"BM_BinaryFFTFull/{bit}", f"BM_PlainFFTWWithReadyWindow/{bit}"]
        numpy_ms, cpp = taking_turns(lambda: np.fft.fft(s * np.hanning(len(s))), args.cpp, names)
        print(f"{'numpy fft(s * hanning) 2^%d' % bit:36} {numpy_ms:9.2f} ms")
        for name, r in cpp.items():
            print(f"{name:36} {r['real_time']:9.2f} ms  {r['real_time'] / numpy_ms:5.2f}x numpy")


if __name__ == "__main__":
    main()
