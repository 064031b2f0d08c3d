#!/usr/bin/python3
"""The precompensation advisor's longest generated wave: setting
wave/input/length from 1500 to 10^7 (no filter on) and reading
wave/output/forwardwave, beside numpy making the same columns (the test
wave's grid, step and zeros, a copy of grid and step plus zeros for each of
the forward and the backward wave) and the copy of the forward wave that the
reader gets. Goal: set plus get well under 1 s (the module's request
timeout is 5 s), at most 3x the numpy time.

    PYTHONPATH=build/python:simulator:testing/python /usr/bin/python3 bench/bench_precompensation_advisor.py [--repeats 10]

The data-server simulator runs as a process of its own on loopback."""

import argparse
import time

import numpy as np

from side_by_side import best_time

LENGTH = 10000000
SHORT = 1500
FS = 2.4e9
STEP = 96


def numpy_waves():
    i = np.arange(LENGTH)
    grid = (i - STEP) / FS
    x = (i > STEP).astype(float)
    initial = (grid, x, np.zeros(LENGTH))
    forward = (grid.copy(), x.copy(), np.zeros(LENGTH))
    backward = (grid.copy(), x.copy(), np.zeros(LENGTH))
    read = tuple(column.copy() for column in forward)
    return initial, backward, read


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=10, help="runs of each variant")
    args = ap.parse_args()

    import qvPython
    from qvsim.process import SimulatorProcess
    with SimulatorProcess() as sim:
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        advisor = daq.precompensationAdvisor()
        times = []
        for _ in range(args.repeats):
            advisor.set("wave/input/length", SHORT)
            advisor.getInt("wave/input/length")
            start = time.perf_counter()
            advisor.set("wave/input/length", LENGTH)
            (forward,) = advisor.get("wave/output/forwardwave", flat=True)["/wave/output/forwardwave"]
            times.append(time.perf_counter() - start)
            del forward
        (forward,) = advisor.get("wave/output/forwardwave", flat=True)["/wave/output/forwardwave"]
        expected = numpy_waves()[2]
        assert all(np.array_equal(forward[c], e) for c, e in zip(("grid", "x", "y"), expected))
        del forward, expected
        daq.disconnect()

    plain = best_time(numpy_waves, args.repeats)
    advised = (min(times), float(np.median(times)))
    print("set + get of 10^7 samples   first %.3f s, best %.3f s, median %.3f s" % (times[0], *advised))
    print("numpy columns and copy      best %.3f s, median %.3f s" % plain)
    print("advisor / numpy             %.2fx (best), %.2fx (median); goal 3x, and well under 1 s" %
          (advised[0] / plain[0], advised[1] / plain[1]))


if __name__ == "__main__":
    main()
