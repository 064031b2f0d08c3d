"""Scope records announced far larger than what arrives, in a child
process under an address-space limit (RLIMIT_AS): every new shot finds
room in the history, the oldest records going first, and the history stays
within half the limit.

The child is this file run as a script: it starts a simulator of its own,
lets the scope module assemble the first shot, sets the limit eight and a
half records above the address space it then has (optionally filling some of it
with a mapping of its own, so that the records' mappings fail first), and
prints what it saw as JSON."""

import json
import os
import subprocess
import sys
import time

import numpy as np
import pytest

from proc_status import status_bytes

WAVE = "/dev8/scopes/0/wave"
SEGMENTS = 65535  # of 1024 samples: 2^26 values a channel less 1024, the most the stream announces
LENGTH = 1024
SHOTS = 16
FULL_SCALE = 32768.0


def wait_for(condition, what, limit=60.0):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.005)


def child(mode, weight, ballast):
    import mmap
    import resource

    import qvPython
    from qvsim.process import SimulatorProcess

    t = np.arange(LENGTH)
    samples = np.stack([(t * 997) % 20000 - 10000, (t * 31) % 4000 - 2000], axis=1)
    seen = {"records_after_shot": []}
    with SimulatorProcess() as sim:
        # Each shot is the last segment alone: it completes a record of its
        # own, flagged, whose other segments are zeros never written.
        sim.stream_config(path=WAVE, enabled=False, length=LENGTH, rate=0, extended=True,
                          total_segments=SEGMENTS, segmented=False, segment=SEGMENTS - 1,
                          drop_segments=[], segment_step=0, trigger_offset=0,
                          samples=samples.tolist(), pretrigger=0, channels=3, frame_words=384)
        server = qvPython.qvDAQServer(sim.host, sim.port, 6)
        scope = server.scopeModule()
        scope.set([("mode", mode), ("averager/weight", weight), ("historylength", 100)])
        scope.subscribe(WAVE)
        scope.execute()
        sim.scope_shot(path=WAVE)
        wait_for(lambda: scope.getInt("records") == 1, "the first record")
        record = 2 * SEGMENTS * (LENGTH if mode == 1 else LENGTH // 2) * 4
        previous = resource.getrlimit(resource.RLIMIT_AS)
        # Half a record beyond whole ones: what the history leaves is room
        # for the rest of the process.
        limit = status_bytes("VmSize") + 17 * record // 2
        resource.setrlimit(resource.RLIMIT_AS, (limit, previous[1]))
        held = mmap.mmap(-1, ballast * record) if ballast else None
        before = status_bytes("VmRSS")
        for shot in range(2, SHOTS + 1):
            sim.scope_shot(path=WAVE)
            wait_for(lambda: scope.getInt("records") >= shot, "record %d" % shot)
            seen["records_after_shot"].append(scope.getInt("records"))
        seen["resident_growth"] = status_bytes("VmRSS") - before
        seen["limit"] = limit
        seen["record"] = record
        # Reading converts every record, which takes as much address space
        # again: the limit goes first.
        resource.setrlimit(resource.RLIMIT_AS, previous)
        del held
        got = [chunk[0] for chunk in scope.read(flat=True)[WAVE]]
        seen["sequence"] = [int(r["sequencenumber"]) for r in got]
        seen["shapes"] = [list(r["wave"].shape) for r in got]
        seen["totalsamples"] = [int(r["totalsamples"]) for r in got]
        seen["grid"] = [[int(r["header"]["gridrows"]), int(r["header"]["gridcols"])] for r in got]
        w = got[-1]["wave"].shape[1] // SEGMENTS
        last = got[-1]["wave"]
        seen["tail"] = last[:, -w:].tolist()
        seen["zeros_before_tail"] = int(np.count_nonzero(last[:, :-w])) == 0
        seen["expected_tail"] = (samples.T / FULL_SCALE).tolist() if mode == 1 else None
        scope.clear()
    print(json.dumps(seen))


CASES = [
    pytest.param(1, 10, 0, id="average-half-the-limit"),
    pytest.param(1, 10, 5, id="average-mapping-fails"),
    pytest.param(3, 0, 5, id="spectrum-mapping-fails"),
]


@pytest.mark.parametrize("mode,weight,ballast", CASES)
def test_every_new_shot_finds_room_under_an_address_space_limit(mode, weight, ballast):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    run = subprocess.run([sys.executable, __file__, str(mode), str(weight), str(ballast)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert run.returncode == 0, run.stderr.decode()[-3000:]
    seen = json.loads(run.stdout.decode().splitlines()[-1])
    # Every shot became a record at once: none was skipped for the old ones.
    assert seen["records_after_shot"] == list(range(2, SHOTS + 1))
    # The history: consecutive shots ending at the last (the simulator
    # numbers them from 1), a few of them, at most half the limit in all.
    sequence = seen["sequence"]
    assert 2 <= len(sequence) < SHOTS
    assert sequence == list(range(SHOTS - len(sequence) + 1, SHOTS + 1))
    assert len(sequence) * seen["record"] <= seen["limit"] // 2
    # Resident memory follows the bytes received, not the records' size.
    assert seen["resident_growth"] < 50e6
    w = LENGTH if mode == 1 else LENGTH // 2
    assert seen["shapes"] == [[2, SEGMENTS * w]] * len(sequence)
    assert seen["totalsamples"] == [SEGMENTS * w] * len(sequence)
    assert seen["grid"] == [[SEGMENTS, w]] * len(sequence)
    assert seen["zeros_before_tail"]
    if seen["expected_tail"] is not None:
        np.testing.assert_allclose(seen["tail"], seen["expected_tail"], rtol=1e-6)


if __name__ == "__main__":
    child(*(int(a) for a in sys.argv[1:]))
