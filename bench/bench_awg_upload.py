#!/usr/bin/python3
"""Uploading a 64 MiB program image through the AWG module's elf/upload,
beside a direct setVector of the same bytes to the same node over a
qvDAQServer. Goal: the upload within 1.2x of the direct set plus the
module's fixed pauses (two status lines of 100 ms, the device's progress
read every 50 ms until it reports 100, up to one idle run step of 100 ms
before the trigger is taken up).

    PYTHONPATH=build/python:simulator QV_BUILD_DIR=build /usr/bin/python3 bench/bench_awg_upload.py [--repeats 5]

The data-server simulator runs as a process of its own on loopback; its
device's progress node rises by 25 per read after a write."""

import argparse
import os
import sys
import tempfile
import time

import numpy as np

from side_by_side import best_time

IMAGE_BYTES = 64 << 20
DEVICE = "dev8"
DATA = "/%s/awgs/0/elf/data" % DEVICE
# Status lines, three progress polls after the first read, one idle run step.
FIXED_PAUSES = 2 * 0.1 + 3 * 0.05 + 0.1


def write_image(path):
    """A valid image with a version record, padded to IMAGE_BYTES."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "qvAWG", "qvAWGCompilerLib", "src", "test", "python"))
    import awgtool
    version = np.array([63834, 0x6B736F76, 59846, 0], "<u4").tobytes()
    awgtool.elf_write(2, [awgtool.entry(0x80000000), awgtool.code([1, 2, 3]),
                          awgtool.section(".version_bin", version)], path)
    with open(path, "r+b") as f:
        f.truncate(IMAGE_BYTES)
    with open(path, "rb") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=5, help="runs of each variant")
    args = ap.parse_args()

    import qvPython
    from qvsim.process import SimulatorProcess
    with SimulatorProcess("--devices", DEVICE + ":Sirel8") as sim, tempfile.TemporaryDirectory() as home:
        os.environ["HOME"] = home
        daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
        module = daq.awgModule()
        elf = os.path.join(module.getString("directory"), "awg", "elf", "bench.elf")
        image = write_image(elf)
        words = np.frombuffer(image, "<u4").copy()
        module.set([("device", DEVICE), ("elf/file", "bench.elf")])
        module.execute()

        def upload():
            module.set("elf/upload", 1)
            module.execute()
            while module.getInt("elf/upload") == 1:
                time.sleep(0.001)
            assert module.getInt("elf/status") == 0, module.getString("compiler/statusstring")

        def direct():
            daq.setVector(DATA, words)

        uploaded = best_time(upload, args.repeats)
        assert bytes.fromhex(sim.get_node(path=DATA)["hex"]) == image
        sets = best_time(direct, args.repeats)
        module.clear()
        daq.disconnect()
    print("elf/upload of %d MiB   best %.2f s, median %.2f s" % (IMAGE_BYTES >> 20, uploaded[0], uploaded[1]))
    print("setVector of %d MiB    best %.2f s, median %.2f s" % (IMAGE_BYTES >> 20, sets[0], sets[1]))
    print("upload / setVector     %.2fx (best), %.2fx (median)" % (uploaded[0] / sets[0], uploaded[1] / sets[1]))
    print("without the %.2f s of fixed pauses: %.2fx (best), %.2fx (median); goal 1.2x" %
          (FIXED_PAUSES, (uploaded[0] - FIXED_PAUSES) / sets[0], (uploaded[1] - FIXED_PAUSES) / sets[1]))


if __name__ == "__main__":
    main()
