#!/usr/bin/python3
"""The qvPython demo: connects to the bundled data-server simulator, sets and
reads a node, subscribes a demodulator and polls its samples, then sweeps
the oscillator through the simulated resonance.

    PYTHONPATH=build/python:simulator /usr/bin/python3 scripts/demo.py

(./scripts/demo.sh builds the module and runs this.)"""

import time

import numpy as np

import qvPython
from qvsim.devices import DEFAULT_RESONANCE
from qvsim.process import SimulatorProcess

DEVICE = "dev8"
DEMOD = "/%s/demods/0/sample" % DEVICE
SWEEP_SECONDS = 60.0


def sweep(daq):
    """Sweeps oscillator 0 over the resonance that demodulator 0 answers
    with and prints frequency, amplitude and phase of each point."""
    center, width = DEFAULT_RESONANCE["center"], DEFAULT_RESONANCE["width"]
    module = daq.sweep()
    module.set([("device", DEVICE), ("gridnode", "oscs/0/freq"), ("start", center - width),
                ("stop", center + width), ("samplecount", 11)])
    module.subscribe(DEMOD)
    module.execute()
    deadline = time.monotonic() + SWEEP_SECONDS
    while not module.finished():
        if time.monotonic() > deadline:
            raise SystemExit("the sweep did not finish within %g s" % SWEEP_SECONDS)
        time.sleep(0.05)
    wave = module.read(flat=True)[DEMOD][0][0]
    module.clear()
    print("sweep of %s over %g ... %g Hz:" % (DEMOD, center - width, center + width))
    print("%14s %14s %12s" % ("frequency (Hz)", "amplitude (V)", "phase (deg)"))
    for f, r, phase in zip(wave["frequency"], wave["r"], np.degrees(wave["phase"])):
        print("%14.1f %14.4f %12.2f" % (f, r, phase))


def main():
    print("qvPython %s: %s" % (qvPython.__version__, qvPython.__doc__))
    # A process of its own, like a real data server: the simulator makes its
    # records in Python, and in this interpreter it would take turns with the
    # demo for the interpreter lock.
    with SimulatorProcess("--devices", DEVICE) as sim:
        print("simulator listening on %s:%d" % (sim.host, sim.port))
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        print("connected at API level %d" % daq.getConnectionAPILevel())

        freq = "/%s/oscs/0/freq" % DEVICE
        # On the flank of the resonance demodulator 0 answers with.
        daq.setDouble(freq, 102e3)
        print("set %s to 102e3, read back %g Hz" % (freq, daq.getDouble(freq)))

        daq.setDouble("/%s/demods/0/rate" % DEVICE, 2000.0)
        clockbase = daq.getDouble("/%s/system/clocks/sampleclock/freq" % DEVICE)
        daq.flush()
        daq.subscribe(DEMOD)
        data = daq.poll(1.0, 100, 0, True)
        daq.unsubscribe(DEMOD)

        for path, sample in data.items():
            n = len(sample["timestamp"])
            ticks = float(sample["timestamp"][-1] - sample["timestamp"][0])
            rate = (n - 1) * clockbase / ticks if n > 1 else 0.0
            r = np.hypot(sample["x"], sample["y"])
            print("%s: %d samples at %.1f samples/s" % (path, n, rate))
            print("  x[:4] = %s" % np.array2string(sample["x"][:4], precision=4))
            print("  y[:4] = %s" % np.array2string(sample["y"][:4], precision=4))
            print("  |x + iy| from %.4f to %.4f" % (r.min(), r.max()))
        if not data:
            raise SystemExit("no demodulator data arrived")
        sweep(daq)


if __name__ == "__main__":
    main()
