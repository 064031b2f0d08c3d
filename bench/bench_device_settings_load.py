#!/usr/bin/python3
"""Loading a settings file entry of 5000 nodes into a simulated device with
the device settings module, beside the same 5000 values sent directly over
a qvDAQServer as asynchronous double sets plus two syncs. Goal: the load
within 1.5x of the direct sets.

    PYTHONPATH=build/python:simulator /usr/bin/python3 bench/bench_device_settings_load.py [--repeats 10]

The data-server simulator runs as a process of its own on loopback."""

import argparse
import os
import tempfile
import time

from side_by_side import best_time

NODES = 5000
DEVICE = "dev1"


def settings_device(sim):
    """A device whose settings are exactly NODES double nodes."""
    sim.add_device(serial=DEVICE)
    sim.remove_node(path="/%s/*" % DEVICE)
    for name, text in (("devtype", "VLA50"), ("options", "ME")):
        sim.add_node(path="/%s/features/%s" % (DEVICE, name), kind="string", value=text, setting=False)
    # Every get reads the device's time base.
    sim.add_node(path="/%s/system/properties/timebase" % DEVICE, kind="double", value=1 / 60e6, setting=False)
    for i in range(NODES):
        sim.add_node(path="/%s/bench/%d/value" % (DEVICE, i), kind="double", value=float(i))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=10, help="runs of each variant")
    args = ap.parse_args()

    import qvPython
    from qvsim.process import SimulatorProcess
    with SimulatorProcess() as sim, tempfile.TemporaryDirectory() as folder:
        settings_device(sim)
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        paths = daq.listNodes("/" + DEVICE, 15)
        assert len(paths) == NODES, len(paths)
        module = daq.deviceSettings()

        def command(name):
            module.set("command", name)
            module.execute()
            while not module.finished():
                time.sleep(0.0005)
            assert module.getString("errortext") == ""

        module.set([("device", DEVICE), ("path", folder), ("filename", "bench")])
        command("save")
        assert os.path.exists(os.path.join(folder, "bench.xml"))

        def direct():
            daq.sync()
            for i, path in enumerate(paths):
                daq.asyncSetDouble(path, float(i))
            daq.sync()

        loaded = best_time(lambda: command("load"), args.repeats)
        sets = best_time(direct, args.repeats)
        module.clear()
        daq.disconnect()
    print("load of %d nodes              best %.1f ms, median %.1f ms" % (NODES, loaded[0] * 1e3, loaded[1] * 1e3))
    print("%d asyncSetDouble + 2 syncs  best %.1f ms, median %.1f ms" % (NODES, sets[0] * 1e3, sets[1] * 1e3))
    print("load / direct sets             %.2fx (best), %.2fx (median); goal 1.5x" %
          (loaded[0] / sets[0], loaded[1] / sets[1]))


if __name__ == "__main__":
    main()
