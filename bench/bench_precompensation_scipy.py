#!/usr/bin/python3
"""scipy.signal of the precompensation filters of bench_precompensation.cpp, beside the advisor's waves.

    /usr/bin/python3 bench/bench_precompensation_scipy.py [--cpp build/bench/bench_precompensation]

Realises the same settings as bench_precompensation.cpp (eight exponentials,
high-pass, a bounce of 248 samples, a FIR of non-zero taps) with the rules
of the advisor's tests (precomp_oracle.py) and filters 10^7 samples: the
backward chain of all models with scipy.signal.lfilter, and the forward
FIR's taps with scipy.signal.oaconvolve, the fastest plain alternative (it
gives lfilter's wave; the script prints their largest difference). The bounce, a
denominator of 249 entries of which two are not zero, runs as a user would
write it: a first-order lfilter along axis 0 of the samples reshaped to
rows of 248 (padded to whole rows), which gives the same wave. With --cpp it runs
the C++ benchmark too and prints both side by side with their ratio (goal:
at most 1x)."""

import argparse
import os
import sys

import numpy as np
import scipy.signal

from side_by_side import best_time, cpp_results

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qvInterface", "qvPython", "src",
                                "test", "python"))
from precomp_oracle import (FS, exponential_coefficients, exponential_parameters, fir_taps,  # noqa: E402
                            realised_highpass)

LENGTH = 10_000_000
BOUNCE = 248


def models():
    """Filters of every model in the order of the backward chain (each
    takes and returns the samples), and the FIR's taps."""
    out = []
    for n in range(8):
        tau, amplitude = 2e-8 * 2 ** n, 0.05 * (1 if n % 2 == 0 else -1) / (n + 1)
        tau, amplitude = exponential_parameters(*exponential_coefficients(tau, amplitude))
        alpha, beta = exponential_coefficients(tau, amplitude)
        out.append(lfilter_of([1, -(1 - alpha)], [beta * alpha + 1 - beta, -(1 - beta) * (1 - alpha)]))
    scale = 2 * realised_highpass(1e-4) * FS
    out.append(lfilter_of([1, -1], [(scale + 1) / scale, -(scale - 1) / scale]))
    out.append(bounce)
    coefficients = [0.9] + [round(0.05 * 0.8 ** k * (-1) ** k * 32768) / 32768 for k in range(1, 40)]
    taps = fir_taps(coefficients)
    out.append(lfilter_of([1.0], taps))
    return out, taps


def lfilter_of(b, a):
    return lambda x: scipy.signal.lfilter(b, a, x)


def bounce(x):
    """y[n] = x[n] - 0.3 y[n - 248]: each of the 248 phases is a first-order
    recursion of its own, down the columns of the reshaped samples."""
    rows = -(-len(x) // BOUNCE)
    padded = np.zeros(rows * BOUNCE)
    padded[:len(x)] = x
    return scipy.signal.lfilter([1.0], [1.0, 0.3], padded.reshape(rows, BOUNCE), axis=0).reshape(-1)[:len(x)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_precompensation binary")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    cpp = cpp_results(args.cpp) if args.cpp else {}
    chain, taps = models()
    x = np.random.default_rng(7).normal(size=LENGTH)

    def backward():
        y = x
        for f in chain:
            y = f(y)

    def forward():
        return scipy.signal.oaconvolve(x, taps)[:len(x)]

    difference = np.max(np.abs(forward() - scipy.signal.lfilter(taps, [1.0], x)))
    print(f"oaconvolve of the FIR taps against lfilter of them: largest difference {difference:.2g}")
    runs = {"forward": forward, "backward": backward}
    names = {"forward": "oaconvolve of the 72 FIR taps", "backward": "lfilter of the 11 models"}
    totals = [0.0, 0.0]
    for name, run in runs.items():
        median = best_time(run, args.repeats)[1] * 1e3
        totals[1] += median
        line = f"{name:8}: {names[name]} {median:8.1f} ms"
        b = cpp.get(f"BM_PrecompWave/{name}/repeats:5/real_time_median")
        if b:
            totals[0] += b["real_time"]
            line += f"   advisor {b['real_time']:8.1f} ms   ratio {b['real_time'] / median:5.2f}"
        print(line + f"  (medians, {LENGTH} samples)")
    if cpp:
        print(f"both    : oaconvolve + lfilter {totals[1]:8.1f} ms   advisor {totals[0]:8.1f} ms   "
              f"ratio {totals[0] / totals[1]:5.2f}")


if __name__ == "__main__":
    main()
