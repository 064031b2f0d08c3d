#!/usr/bin/python3
"""numpy mean, std and var on the data of bench_event_statistics.cpp.

    /usr/bin/python3 bench/bench_event_statistics_numpy.py
        [--cpp build/bench/bench_event_statistics]

Builds the same 65536 demodulator samples (one 4 MiB event) as
bench_event_statistics.cpp and prints milliseconds per run for numpy's
mean, std(ddof=1) and mean of squares of the eight quantities: once on
ready columns, once including r and the unwrapped phase computed from x
and y as the C++ update does; with --cpp it runs the C++ benchmark too and
prints both side by side with each C++ time over both numpy times of the
same run."""

import argparse

import numpy as np

from side_by_side import cpp_results, seconds_per_run

SAMPLES = 0x400000 // 64


def noise(i):
    return ((i * np.uint64(2654435761)) % np.uint64(1000)).astype(np.float64) / 1000.0 - 0.5


def data():
    i = np.arange(SAMPLES, dtype=np.uint64)
    theta = 0.01 * i.astype(np.float64)
    x = np.cos(theta) + 0.1 * noise(i)
    y = np.sin(theta) + 0.1 * noise(i + np.uint64(1))
    rest = [1e5 + noise(i + np.uint64(2))] + [noise(i + np.uint64(k)) for k in (3, 4, 5)]
    return x, y, rest


def derived(x, y):
    # The update unwraps against a previous phase of 0.
    return np.hypot(x, y), np.unwrap(np.r_[0.0, np.arctan2(y, x)])[1:]


def statistics(columns):
    return [(np.mean(c), np.std(c, ddof=1), np.mean(c * c)) for c in columns]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_event_statistics binary")
    args = parser.parse_args()

    x, y, (frequency, phase, auxin0, auxin1) = data()
    r, unwrapped = derived(x, y)
    ready = [x, y, frequency, phase, r, unwrapped, auxin0, auxin1]

    def with_derived():
        return statistics([x, y, frequency, phase, *derived(x, y), auxin0, auxin1])

    rows = [("numpy on ready columns", lambda: statistics(ready)), ("numpy with r and phase", with_derived)]
    numpy_ms = {}
    for name, fn in rows:
        per_run = seconds_per_run(fn)
        numpy_ms[name] = per_run * 1e3
        print(f"{name:32} {per_run * 1e3:9.3f} ms  {SAMPLES / per_run / 1e6:8.1f} M samples/s"
              f"  (phase mean {fn()[5][0]:.6f})")
    if args.cpp:
        for name, r in cpp_results(args.cpp).items():
            ms = r["real_time"] if r["time_unit"] == "ms" else r["real_time"] / 1e6
            ratios = "  ".join(f"{ms / base:5.2f}x {what[6:]}" for what, base in numpy_ms.items())
            print(f"{name:32} {ms:9.3f} ms  {r['items_per_second'] / 1e6:8.1f} M samples/s"
                  f"  (phase mean {r['phasemean']:.6f})  {ratios}")


if __name__ == "__main__":
    main()
