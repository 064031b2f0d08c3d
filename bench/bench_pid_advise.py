#!/usr/bin/python3
"""The PID advisor's advise on a simulated Pellas device with the default
settings, from setting calculate to 1 until the module sets it back to 0,
beside as many scipy.signal.step runs of the same closed loop on the same
250 times as advise evaluates its cost. Goal: advise at most 1x the scipy
runs.

    PYTHONPATH=build/python:simulator:testing/python /usr/bin/python3 bench/bench_pid_advise.py [--repeats 10]

The number of cost evaluations and the closed loop come from the test
program qvPidAdvisorProbe (build/bin), which runs the same optimisation; the
data-server simulator runs as a process of its own on loopback."""

import argparse
import json
import os
import subprocess
import time
import warnings

import numpy as np

from side_by_side import best_time

BUILD = os.environ.get("QV_BUILD_DIR", "build")


def probe(request):
    done = subprocess.run([os.path.join(BUILD, "bin", "qvPidAdvisorProbe")], input=json.dumps([request]),
                          capture_output=True, text=True, check=True)
    (answer,) = json.loads(done.stdout)
    return answer["result"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=10, help="runs of each variant")
    args = ap.parse_args()

    import qvPython
    from qvsim.process import SimulatorProcess
    from scipy import signal
    with SimulatorProcess("--devices", "dev8:PellasLI") as sim:
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        module = daq.pidAdvisor()
        module.set([("device", "dev8"), ("auto", 0)])
        module.execute()

        def advise():
            # The same work every time: the start coefficients and a changed model.
            module.set([("pid/p", 1.0), ("pid/i", 100000.0), ("tf/input", 0), ("tf/input", 1)])
            module.set("calculate", 1)
            while module.getInt("calculate") == 1:
                time.sleep(0.0005)

        advised = best_time(advise, args.repeats)
        coefficients = [module.getDouble("pid/p"), module.getDouble("pid/i")]
        chosen = {"rate": module.getDouble("pid/rate"), "demodTimeConstant": module.getDouble("demod/timeconstant"),
                  "inputSignal": 0, "outputSignal": 0}
        module.clear()
        daq.disconnect()

    same = probe({"op": "advise", "type": "PellasLI", "settings": chosen})
    assert same["x"] == coefficients, (same["x"], coefficients)
    count = same["evaluations"]
    loop = (np.array(same["closedLoop"]["num"], dtype=float), np.array(same["closedLoop"]["den"], dtype=float))
    times = np.linspace(same["startTime"], same["endTime"], same["pointCount"])

    def steps():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", signal.BadCoefficients)
            for _ in range(count):
                signal.step(loop, T=times)

    stepped = best_time(steps, max(1, args.repeats // 2))
    print("advise (calculate 1 to 0)          best %.1f ms, median %.1f ms, %d cost evaluations" %
          (advised[0] * 1e3, advised[1] * 1e3, count))
    print("%d scipy.signal.step, 250 points  best %.1f ms, median %.1f ms" %
          (count, stepped[0] * 1e3, stepped[1] * 1e3))
    print("advise / scipy                     %.2fx (best), %.2fx (median); goal 1x" %
          (advised[0] / stepped[0], advised[1] / stepped[1]))


if __name__ == "__main__":
    main()
