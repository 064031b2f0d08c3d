#!/usr/bin/python3
"""Setting 1000 nodes from Python: qvDAQServer.set with a list of 1000
(path, value) pairs (one transaction, sent without waiting for each set)
beside what a user writes to set them without waiting either: 1000
asyncSetDouble calls and one sync, which returns once the server has taken
them all.

    PYTHONPATH=build/python:simulator /usr/bin/python3 bench/bench_python_sets.py [--repeats 20]

The data-server simulator runs as a process of its own on loopback."""

import argparse

from side_by_side import best_time

PAIRS = 1000
PATHS = ["/dev8/oscs/%d/freq" % (i % 2) for i in range(PAIRS)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=20, help="runs of each variant")
    args = ap.parse_args()

    import qvPython
    from qvsim.process import SimulatorProcess
    with SimulatorProcess() as sim:
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        items = [(path, 1e6 + i) for i, path in enumerate(PATHS)]

        def asynchronous():
            for path, value in items:
                daq.asyncSetDouble(path, value)
            daq.sync()

        listed = best_time(lambda: daq.set(items), args.repeats)
        asynchronous_sets = best_time(asynchronous, args.repeats)
        daq.disconnect()
    print("set(list of %d pairs)   best %.2f ms, median %.2f ms" % (PAIRS, listed[0] * 1e3, listed[1] * 1e3))
    print("%d x asyncSetDouble, sync  best %.2f ms, median %.2f ms" % (PAIRS, asynchronous_sets[0] * 1e3, asynchronous_sets[1] * 1e3))
    print("async sets / list set  %.1fx (best), %.1fx (median)" % (asynchronous_sets[0] / listed[0], asynchronous_sets[1] / listed[1]))


if __name__ == "__main__":
    main()
