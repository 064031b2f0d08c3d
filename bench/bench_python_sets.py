#!/usr/bin/python3
"""Setting 1000 nodes from Python: qvDAQServer.set with a list of 1000
(path, value) pairs (one transaction, sent without waiting for each set)
beside 1000 single setDouble calls (each waits for its reply).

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

        def singles():
            for path, value in items:
                daq.setDouble(path, value)

        listed = best_time(lambda: daq.set(items), args.repeats)
        single = best_time(singles, args.repeats)
        daq.disconnect()
    print("set(list of %d pairs)   best %.2f ms, median %.2f ms" % (PAIRS, listed[0] * 1e3, listed[1] * 1e3))
    print("%d x setDouble        best %.2f ms, median %.2f ms" % (PAIRS, single[0] * 1e3, single[1] * 1e3))
    print("single sets / list set  %.1fx (best), %.1fx (median)" % (single[0] / listed[0], single[1] / listed[1]))


if __name__ == "__main__":
    main()
