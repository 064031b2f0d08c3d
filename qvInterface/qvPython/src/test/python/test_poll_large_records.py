"""Demodulator records of the largest size, sent in pieces that end
anywhere (in a header, in the path, in the samples) with pauses between
them: the polled arrays hold exactly the samples sent."""

import numpy as np
import pytest

from qvsim.protocol import VT, data_block
from qvsim.records import DEMOD
from test_poll_rate_changes import poll_round

PATH = "/dev8/demods/3/sample"
RECORD = 65536


def samples(n):
    rng = np.random.default_rng(7)
    items = np.zeros(n, DEMOD)
    items["timestamp"] = 100 * np.arange(1, n + 1, dtype=np.uint64)
    for name in ("x", "y", "frequency", "phase", "auxin0", "auxin1"):
        items[name] = rng.standard_normal(n)
    items["dio"] = np.arange(n, dtype=np.uint32)
    items["trigger"] = rng.integers(0, 1 << 32, n, dtype=np.uint32)
    return items


def poll_until(server, count):
    parts = poll_round(server, PATH, count)
    return {name: np.concatenate([p[name] for p in parts]) for name in DEMOD.names}


@pytest.mark.parametrize("pieces", [
    pytest.param(None, id="at once"),
    pytest.param([5, 7, 20, 70001, 1048579, 3, 524287, 999999, 131071, 1, 2000003], id="odd pieces"),
])
def test_large_records_poll_as_sent(sim, server, pieces):
    items = samples(3 * RECORD)
    stream = b"".join(data_block(VT.DEMOD_SAMPLE, RECORD, PATH, items[r * RECORD:(r + 1) * RECORD].tobytes())
                      for r in range(3))
    sim.raw_send(hex=stream.hex(), pieces=pieces, pause=0.02 if pieces else 0.0)
    got = poll_until(server, len(items))
    assert len(got["x"]) == len(items)
    for name in DEMOD.names:
        assert got[name].tobytes() == items[name].tobytes(), name
