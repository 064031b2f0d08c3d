"""A demodulator stream sent as fast as loopback takes it: every sample
reaches the numpy arrays of successive polls once and in order, and the
loss detection finds nothing."""

import time

import numpy as np
import pytest

DEMOD1 = "/dev8/demods/1/sample"
DETECT = 0x8
RATE = 0.01
TICKS_PER_SAMPLE = 60e6 / RATE
PERIOD = 1000.0
FIELDS = ("timestamp", "x", "y", "dio")


def poll_until(server, count, limit=120.0):
    """The field arrays of successive polls until `count` samples came."""
    parts, got = [], 0
    deadline = time.monotonic() + limit
    while got < count and time.monotonic() < deadline:
        data = server.poll(0.05, 100, DETECT, True).get(DEMOD1)
        if data is None:
            continue
        loss = {flag: data["time"][flag] for flag in ("dataloss", "blockloss", "invalidtimestamp")}
        assert not any(loss.values()), loss
        parts.append({name: data[name] for name in FIELDS})
        got += len(data["x"])
    return {name: np.concatenate([p[name] for p in parts]) for name in FIELDS}


# Single samples make the most records; 8192 and 65536 (the largest) split
# the burst into few.
@pytest.mark.parametrize("record_samples, burst", [(1, 30000), (8192, 1 << 20), (65536, 1 << 20)])
def test_a_full_speed_stream_arrives_once_in_order(sim, server, record_samples, burst):
    # A schedule too slow to send anything during the test: the burst is the
    # stream, and no scheduled sample falls behind while it is being sent.
    sim.stream_config(path=DEMOD1, rate=RATE, max_record_samples=record_samples)
    server.subscribe(DEMOD1)
    sim.burst(path=DEMOD1, n=burst)
    got = poll_until(server, burst)
    # Sample k of the stream carries k in dio and its phase in x and y.
    k = got["dio"].astype(np.int64)
    assert len(k) >= burst
    assert np.array_equal(np.diff(k), np.ones(len(k) - 1, np.int64))
    assert set(np.diff(got["timestamp"].astype(np.int64))) == {TICKS_PER_SAMPLE}
    phi = 2 * np.pi * k / PERIOD
    assert np.array_equal(got["x"], np.cos(phi)) and np.array_equal(got["y"], np.sin(phi))
