#!/usr/bin/python3
"""Program-image writing beside numpy.

    /usr/bin/python3 bench/bench_elf_write_numpy.py [--cpp build/bench/bench_elf_write]

Converts the 16 M samples that bench_elf_write.cpp writes (sin(0.001 i) * 1.1)
to int16 as a numpy user would (clip, round, astype) and writes them with
tofile; with --cpp it runs the C++ benchmark in the same run and prints the
ELF writer's time over numpy's (goal: at most 1.5)."""

import argparse
import os
import tempfile
import time

import numpy as np

from side_by_side import cpp_results, seconds_per_run

SAMPLES = 16 << 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpp", help="path of the bench_elf_write binary")
    args = ap.parse_args()
    samples = np.sin(0.001 * np.arange(SAMPLES)) * 1.1
    fd, path = tempfile.mkstemp(suffix=".bin")
    os.close(fd)
    try:
        def numpy_write():
            np.round(np.clip(samples, -1.0, 1.0) * 32767).astype(np.int16).tofile(path)
        cpu_start = time.process_time()
        runs = 3
        for _ in range(runs):
            numpy_write()
        numpy_cpu = (time.process_time() - cpu_start) / runs
        numpy_s = seconds_per_run(numpy_write)
    finally:
        os.unlink(path)
    # CPU time too: on a loaded machine the wall time mostly measures the load.
    print("%-32s %8s %8s" % ("", "wall ms", "CPU ms"))
    print("%-32s %8.1f %8.1f" % ("numpy clip/round/astype/tofile", numpy_s * 1e3, numpy_cpu * 1e3))
    if args.cpp:
        results = cpp_results(args.cpp)
        for name in ("BM_ElfWrite", "BM_PlainWrite"):
            r = next(v for k, v in results.items() if k.split("/")[0] == name)
            print("%-32s %8.1f %8.1f  (%.2fx, %.2fx numpy)" % (
                name, r["real_time"], r["cpu_time"], r["real_time"] / 1e3 / numpy_s, r["cpu_time"] / 1e3 / numpy_cpu))


if __name__ == "__main__":
    main()
