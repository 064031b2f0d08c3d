#!/usr/bin/python3
"""numpy.roots on the polynomials of bench_roots.cpp, beside the C++ root finder.

    /usr/bin/python3 bench/bench_roots_numpy.py [--cpp build/bench/bench_roots]

Builds the same 100 polynomials of degree 20 and of degree 100 as
bench_roots.cpp, finds their roots with numpy.roots and prints
milliseconds per set; with --cpp it runs the C++ benchmark too and prints
both side by side with their ratio, the two taking turns in rounds and
each figure the median of its slices."""

import argparse

import numpy as np

from side_by_side import taking_turns

COUNT = 100


def polynomial(degree, index):
    i = np.arange(degree + 1, dtype=np.uint64)
    h = ((i + np.uint64(1)) * np.uint64(2654435761) + np.uint64(index * 40503)) % np.uint64(2 ** 32)
    return h.astype(np.float64) / 4294967296.0 * 2.0 - 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_roots binary")
    args = parser.parse_args()

    for degree in (20, 100):
        polynomials = [polynomial(degree, k) for k in range(COUNT)]
        name = f"BM_Roots/{degree}"
        numpy_ms, cpp = taking_turns(lambda: [np.roots(p) for p in polynomials], args.cpp, [name])
        line = f"degree {degree:3}: numpy.roots {numpy_ms:8.2f} ms"
        b = cpp.get(name)
        if b:
            line += f"   roots {b['real_time']:8.2f} ms   ratio {b['real_time'] / numpy_ms:5.2f}"
        print(line + f"  ({COUNT} polynomials)")


if __name__ == "__main__":
    main()
