"""Segmented recordings whose segments are short enough to fit one frame of
the scope stream (256 samples on two channels and the shapes around the
frame's size), read through the scope module from the simulator: every
segment whole and at its place, in records of totalsegments x length."""

import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess

WAVE = "/dev8/scopes/0/wave"
TICK = 1.0 / 60e6  # dev8's seconds per tick
FULL_SCALE = 32768.0
SEGMENTS = 4
STEP = 1000  # added to the samples once per segment number

# (length, channels): a frame holds 768 samples over the enabled channels.
SHAPES = [(256, 2), (255, 2), (257, 2), (384, 2), (385, 2), (512, 2), (256, 1), (768, 1), (769, 1)]


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def scope(server):
    module = server.scopeModule()
    yield module
    module.clear()


def wait_for(condition, what, limit=10.0):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def source(length, channels):
    """Samples of segment 0, (length, channels); segment k adds k x STEP."""
    t = np.arange(length)
    return np.stack([(t * 37) % 20000 - 10000, 9000 - (t * 11) % 18000][:channels], axis=1)


def start(sim, module, length, channels, mode):
    samples = source(length, channels)
    sim.stream_config(path=WAVE, enabled=False, length=length, channels=3 if channels == 2 else 1, rate=0,
                      frame_words=384, pretrigger=0, trigger_offset=0, extended=True, segmented=True,
                      total_segments=SEGMENTS, segment=0, drop_segments=[], segment_step=STEP,
                      samples=samples.tolist())
    module.set([("mode", mode), ("averager/weight", 0)])
    module.subscribe(WAVE)
    module.execute()
    time.sleep(0.2)
    return samples


def shots(sim, module, n, records):
    for _ in range(n):
        sim.scope_shot(path=WAVE)
    wait_for(lambda: module.getInt("records") >= records, "%d records" % records)


def records(module):
    return [chunk[0] for chunk in module.read(flat=True).get(WAVE, [])]


def assert_metadata(record, length, channels, scaling):
    assert list(record["channelenable"]) == [1] * channels + [0] * (4 - channels)
    np.testing.assert_array_equal(record["channelscaling"][:channels], np.float32(scaling))
    assert record["dt"] == pytest.approx(TICK)
    # One tick past the last segment's last sample, the trigger on its first.
    assert record["timestamp"] - record["triggertimestamp"] == length


@pytest.mark.parametrize("length, channels", SHAPES)
def test_recordings_hold_every_segment(sim, scope, length, channels):
    samples = start(sim, scope, length, channels, mode=1)
    shots(sim, scope, 2, records=2)
    got = records(scope)
    assert len(got) == 2
    expected = np.concatenate([(samples + k * STEP).T for k in range(SEGMENTS)], axis=1) / FULL_SCALE
    for record in got:
        assert record["wave"].shape == (channels, SEGMENTS * length)
        assert record["totalsamples"] == SEGMENTS * length
        assert (record["header"]["gridrows"], record["header"]["gridcols"]) == (SEGMENTS, length)
        assert record["flags"] == 8 and record["header"]["flags"] & 1
        assert record["segmentnumber"] == SEGMENTS - 1 and record["sampleformat"] == 2
        assert list(record["channelmath"][:channels]) == [0] * channels
        assert_metadata(record, length, channels, 1.0)
        np.testing.assert_array_equal(record["wave"], expected.astype(np.float32))
    assert got[1]["sequencenumber"] == got[0]["sequencenumber"] + SEGMENTS


@pytest.mark.parametrize("length, channels", SHAPES)
def test_pass_through_hands_out_each_segment(sim, scope, length, channels):
    samples = start(sim, scope, length, channels, mode=0)
    shots(sim, scope, 1, records=SEGMENTS)
    got = records(scope)
    assert [r["segmentnumber"] for r in got] == list(range(SEGMENTS))
    first = got[0]["sequencenumber"]
    for k, record in enumerate(got):
        assert record["sequencenumber"] == first + k
        assert record["wave"].shape == (channels, length) and record["totalsamples"] == length
        assert record["flags"] == 0 and record["header"]["flags"] & 1 and record["sampleformat"] == 0
        assert_metadata(record, length, channels, 1.0 / FULL_SCALE)
        np.testing.assert_array_equal(record["wave"], (samples + k * STEP).T)
