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
in the same run and prints each time over numpy's (goal: at most 1.5).

numpy and the generator take turns: five rounds per row, each a slice of half a
second of numpy right before or (every other round) right after one of the
generator. Each figure is the median of its slices' mean times, so that a
change of load on the machine reaches both sides alike: run one after the
other, a few seconds apart, a stretch of load could double one side alone."""

import argparse

import numpy as np

from side_by_side import taking_turns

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
    rows = [("sine", "BM_Sine", sine), ("cosine", "BM_Cosine", cosine), ("gauss", "BM_Gauss", gauss),
            ("randomGauss (Generator)", "BM_RandomGauss", normals),
            ("randomGauss (RandomState)", "BM_RandomGauss", legacy_normals),
            ("randomUniform (Generator)", "BM_RandomUniform", uniforms),
            ("randomUniform (RandomState)", "BM_RandomUniform", legacy_uniforms)]
    for label, name, numpy_fn in rows:
        numpy_ms, cpp = taking_turns(numpy_fn, args.cpp, [name])
        line = f"{label:27} numpy {numpy_ms:8.1f} ms"
        if cpp:
            cpp_ms = cpp[name]["real_time"]
            line += f"   generator {cpp_ms:8.1f} ms   ratio {cpp_ms / numpy_ms:5.2f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
