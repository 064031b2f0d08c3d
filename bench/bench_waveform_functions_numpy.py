#!/usr/bin/python3
"""Waveform functions beside numpy.

    /usr/bin/python3 bench/bench_waveform_functions_numpy.py [--cpp build/bench/bench_waveform_functions]

Computes the samples that bench_waveform_functions.cpp makes (10^7 each) as a
numpy user would: sine(n, 0.8, 0.3, 1000), cosine(n, 0.8, 0.3, 1000) and
gauss(n, 0.8, 5e6, 1e6) by their formulas on whole arrays, randomGauss(n, 0.8, 0, 0.1) as normals of
numpy.random's Generator (ziggurat) and of the legacy RandomState (the polar
method, as the generator draws them), and randomUniform(n, 0.8) from the uniforms
in [0, 1) of both as u * (A + A) - A. RandomState runs MT19937, the generator family
of the waveform generator's engine, so its rows are the like-for-like baseline; the
Generator (PCG64) is the faster one a numpy user gets. With --cpp it runs the C++ benchmark
in the same run and prints each time over numpy's (goal: at most 1.5)."""

import argparse

import numpy as np

from side_by_side import cpp_results, seconds_per_run

N = 10_000_000
PI = 3.141592653589793


def sine():
    w = (1000.0 + 1000.0) * PI
    return np.sin(np.arange(N) * w / N + 0.3) * 0.8


def cosine():
    w = (1000.0 + 1000.0) * PI
    return np.cos(np.arange(N) * w / N + 0.3) * 0.8


def gauss():
    d = np.arange(N) - 5e6
    return np.exp(-(d * d) / (1e6 * 1e6 + 1e6 * 1e6)) * 0.8


generator = np.random.default_rng(5489)
legacy = np.random.RandomState(5489)


def normals():
    return (generator.standard_normal(N) * 0.1 + 0.0) * 0.8


def legacy_normals():
    return (legacy.standard_normal(N) * 0.1 + 0.0) * 0.8


def uniforms():
    return generator.random(N) * (0.8 + 0.8) - 0.8


def legacy_uniforms():
    return legacy.random_sample(N) * (0.8 + 0.8) - 0.8


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cpp", help="path of the bench_waveform_functions binary")
    args = ap.parse_args()
    cpp = cpp_results(args.cpp) if args.cpp else {}
    rows = [("sine", "BM_Sine/real_time", sine), ("cosine", "BM_Cosine/real_time", cosine),
            ("gauss", "BM_Gauss/real_time", gauss),
            ("randomGauss (Generator)", "BM_RandomGauss/real_time", normals),
            ("randomGauss (RandomState)", "BM_RandomGauss/real_time", legacy_normals),
            ("randomUniform (Generator)", "BM_RandomUniform/real_time", uniforms),
            ("randomUniform (RandomState)", "BM_RandomUniform/real_time", legacy_uniforms)]
    for label, name, numpy_fn in rows:
        numpy_ms = seconds_per_run(numpy_fn) * 1e3
        line = f"{label:27} numpy {numpy_ms:8.1f} ms"
        b = cpp.get(name)
        if b:
            line += f"   generator {b['real_time']:8.1f} ms   ratio {b['real_time'] / numpy_ms:5.2f}"
        print(line)


if __name__ == "__main__":
    main()
