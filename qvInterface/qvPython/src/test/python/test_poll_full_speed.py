"""A demodulator stream sent as fast as loopback takes it: every sample
reaches the numpy arrays of successive polls once and in order, and the
loss detection finds nothing."""

import time

import numpy as np
import pytest

DEMOD1 = "/dev8/demods/1/sample"
DEMOD2 = "/dev8/demods/2/sample"
DETECT = 0x8
RATE = 0.01
TICKS_PER_SAMPLE = 60e6 / RATE
PERIOD = 1000.0
FIELDS = ("timestamp", "x", "y", "dio")


def poll_until(server, count, paths=(DEMOD1,), flags=DETECT, limit=120.0):
    """Each path's field arrays of successive polls until `count` samples
    came for every path."""
    parts = {path: [] for path in paths}
    got = dict.fromkeys(paths, 0)
    deadline = time.monotonic() + limit
    while min(got.values()) < count and time.monotonic() < deadline:
        polled = server.poll(0.05, 100, flags, True)
        for path in paths:
            data = polled.get(path)
            if data is None:
                continue
            loss = {flag: data["time"][flag] for flag in ("dataloss", "blockloss", "invalidtimestamp")}
            assert not any(loss.values()), (path, loss)
            parts[path].append({name: data[name] for name in FIELDS})
            got[path] += len(data["x"])
    return {path: {name: np.concatenate([p[name] for p in parts[path]]) for name in FIELDS} for path in paths}


# Single samples make the most records; 8192 and 65536 (the largest) split
# the burst into few. Without loss detection the records of a run are
# gathered before they reach their node.
@pytest.mark.parametrize("record_samples, burst, flags",
                         [(1, 30000, DETECT), (1, 30000, 0), (8192, 1 << 20, DETECT), (65536, 1 << 20, DETECT)])
def test_a_full_speed_stream_arrives_once_in_order(sim, server, record_samples, burst, flags):
    # A schedule too slow to send anything during the test: the burst is the
    # stream, and no scheduled sample falls behind while it is being sent.
    sim.stream_config(path=DEMOD1, rate=RATE, max_record_samples=record_samples)
    server.subscribe(DEMOD1)
    sim.burst(path=DEMOD1, n=burst)
    got = poll_until(server, burst, flags=flags)[DEMOD1]
    # Sample k of the stream carries k in dio and its phase in x and y.
    k = got["dio"].astype(np.int64)
    assert len(k) >= burst
    assert np.array_equal(np.diff(k), np.ones(len(k) - 1, np.int64))
    assert set(np.diff(got["timestamp"].astype(np.int64))) == {TICKS_PER_SAMPLE}
    phi = 2 * np.pi * k / PERIOD
    assert np.array_equal(got["x"], np.cos(phi)) and np.array_equal(got["y"], np.sin(phi))


@pytest.mark.parametrize("flags", [DETECT, 0])
def test_two_full_speed_streams_of_single_samples_keep_their_own_samples(sim, server, flags):
    # Runs of one stream's records are taken together; a record of the other
    # stream ends the run and goes to its own node.
    n = 20000
    for path in (DEMOD1, DEMOD2):
        sim.stream_config(path=path, rate=RATE, max_record_samples=1)
        server.subscribe(path)
    sim.burst(path=DEMOD1, n=n)
    sim.burst(path=DEMOD2, n=n)
    got = poll_until(server, n, paths=(DEMOD1, DEMOD2), flags=flags)
    for path in (DEMOD1, DEMOD2):
        k = got[path]["dio"].astype(np.int64)
        assert len(k) >= n, path
        assert np.array_equal(np.diff(k), np.ones(len(k) - 1, np.int64)), path
        assert set(np.diff(got[path]["timestamp"].astype(np.int64))) == {TICKS_PER_SAMPLE}, path
