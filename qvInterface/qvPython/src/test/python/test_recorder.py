"""The recorder module from Python against one simulator, whose demodulator
sends x as a square wave (a rising edge every PERIOD samples) and logs every
sample it streams: the parameter corrections, segments around each rising
edge against the logged samples, count and hold-off, grids, continuous
recording beside a "raw" stream, forced triggers and reads that take the
results over."""

import math
import time

import numpy as np
import pytest

import qvPython
from conftest import WARNING, messages
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
RAW = "/dev8/raw/demods/0/sample"
PERIOD = 100  # samples: a rising edge of x every 0.1 s at 1000 samples/s
TIMEBASE = 1.0 / 60e6  # dev8's seconds per tick
STATUS = 6


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.square_wave(path=DEMOD, period=PERIOD)
        s.stream_log_start(path=DEMOD)
        s.add_node(path=RAW, kind="demod")
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def recorder(server):
    module = server.record()
    yield module
    module.clear()


def edge_recorder(recorder, **settings):
    """Rising edges of x through 0.5, every edge a trigger (no hold-off), a
    buffer period of 0.2 s."""
    values = {"buffersize": 0.2, "0/triggernode": DEMOD + ".x", "0/type": 1, "0/edge": 1, "0/level": 0.5,
              "0/holdoff/time": 0.0}
    values.update(settings)
    recorder.set(list(values.items()))
    recorder.subscribe(DEMOD)
    recorder.execute()


def wait_finished(recorder, limit=20.0):
    deadline = time.monotonic() + limit
    while not recorder.finished():
        assert time.monotonic() < deadline, "recorder did not finish"
        time.sleep(0.02)


def read_chunks(recorder, path=DEMOD):
    return recorder.read(flat=True).get(path, [])


def wait_chunks(recorder, path=DEMOD, limit=20.0):
    deadline = time.monotonic() + limit
    while True:
        chunks = read_chunks(recorder, path)
        if chunks:
            return chunks
        assert time.monotonic() < deadline, "nothing recorded"
        time.sleep(0.05)


def logged(sim):
    return {name: np.array(values) for name, values in sim.stream_log(path=DEMOD).items()}


def rising_edges(log):
    """The trigger timestamps of the rising crossings of 0.5: halfway
    between the last low and the first high sample, as the trigger
    interpolates them."""
    ts, x = log["timestamp"].astype(np.uint64), log["x"]
    k = np.nonzero((x[:-1] <= 0.5) & (x[1:] > 0.5))[0]
    return [int(ts[i]) + math.trunc(0.5 * float(ts[i + 1] - ts[i])) for i in k]


def check_segment(chunk, log):
    """The chunk holds the logged samples of [T+D, T+D+N) plus at most one
    neighbour at each end, every field as sent."""
    d, n = math.trunc(-0.001 / TIMEBASE), math.trunc(0.01 / TIMEBASE)
    t = int(chunk["time"]["trigger"])
    ts = log["timestamp"].astype(np.int64)
    lo, hi = np.searchsorted(ts, t + d), np.searchsorted(ts, t + d + n)
    first = np.searchsorted(ts, int(chunk["timestamp"][0]))
    count = len(chunk["timestamp"])
    assert first in (lo - 1, lo) and first + count in (hi, hi + 1)
    for name in ("timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"):
        np.testing.assert_array_equal(chunk[name], log[name][first:first + count], err_msg=name)


def test_record_arguments_feed_buffersize_and_flags(server):
    plain = server.record()
    assert (plain.getDouble("buffersize"), plain.getInt("flags")) == (1.0, 1)
    plain.clear()
    with pytest.warns(DeprecationWarning):
        old = server.record(5, 500, 3)
    assert (old.getDouble("trigger/buffersize"), old.getInt("trigger/flags")) == (5.0, 3)
    old.clear()


def test_duration_sizes_the_buffer(recorder, log):
    recorder.set("0/duration", 2.0)
    assert recorder.getDouble("buffersize") == pytest.approx(2.2)
    assert ("Updated the SW trigger buffer size automatically to 2.2s in order to match the requested "
            "recording time.") in messages(log, STATUS)
    recorder.set("0/duration", 0.01)
    assert recorder.getDouble("buffersize") == 1.0
    recorder.set("0/duration", 0.0)
    assert recorder.getDouble("0/duration") == 1e-6
    assert recorder.getDouble("buffersize") == 1.0
    assert "Duration must not be smaller or equal zero. Will change it to 1 us." in messages(log, WARNING)


@pytest.mark.parametrize("settings, path, stored", [
    ([("0/delay", -0.6), ("buffersize", 0.5)], "0/delay", -0.4),
    ([("buffersize", 0.01)], "buffersize", 0.1),
    ([("buffersize", 1e6)], "buffersize", 3600.0),
    ([("0/duration", 1e9)], "0/duration", 3600.0 - 0.1),
    ([("0/grid/rows", 0)], "0/grid/rows", 1),
    ([("0/grid/rows", -3)], "0/grid/rows", 1),
    ([("0/grid/cols", 0)], "0/grid/cols", 1),
])
def test_corrections(recorder, settings, path, stored):
    for name, value in settings:
        recorder.set(name, value)
    get = recorder.getInt if isinstance(stored, int) else recorder.getDouble
    assert get(path) == pytest.approx(stored)


def test_a_relative_trigger_node_is_refused_once_and_kept(recorder):
    recorder.set("0/triggernode", "dev8/demods/0/sample.x")
    with pytest.raises(RuntimeError, match="^The parameter 'trigger/0/triggernode' must be an absolute path.$"):
        recorder.getInt("0/type")
    assert recorder.getString("0/triggernode") == "dev8/demods/0/sample.x"


def test_segments_are_the_logged_samples_around_each_edge(sim, recorder):
    edge_recorder(recorder, **{"0/count": 3})
    wait_finished(recorder)
    assert recorder.progress() == 1.0
    chunks = read_chunks(recorder)
    assert len(chunks) == 3
    log = logged(sim)
    edges = rising_edges(log)
    positions = [edges.index(int(c["time"]["trigger"])) for c in chunks]
    assert np.diff(positions).tolist() == [1, 1]
    for number, chunk in enumerate(chunks):
        assert chunk["header"]["flags"][0] & 1 == 1
        assert chunk["header"]["triggernumber"][0] == number
        check_segment(chunk, log)
    # Later edges stay queued: nothing more is recorded.
    time.sleep(0.3)
    assert read_chunks(recorder) == []


@pytest.mark.parametrize("holdoff, step", [(-1.0, 1), (0.0, 3)])
def test_holdoff_count_skips_edges_and_a_negative_time_acts_as_zero(sim, recorder, holdoff, step):
    edge_recorder(recorder, **{"0/count": 3, "0/holdoff/count": step - 1, "0/holdoff/time": holdoff,
                               "0/triggernode": "/DEV8/DEMODS/0/SAMPLE.X"})
    wait_finished(recorder)
    edges = rising_edges(logged(sim))
    positions = [edges.index(int(c["time"]["trigger"])) for c in read_chunks(recorder)]
    assert np.diff(positions).tolist() == [step, step]


@pytest.mark.parametrize("count", [1, 2])
def test_grid_rows_fill_one_chunk_per_grid(recorder, count):
    edge_recorder(recorder, **{"0/count": count, "0/grid/mode": 1, "0/grid/rows": 3})
    wait_finished(recorder)
    assert recorder.progress() == 1.0
    chunks = read_chunks(recorder)
    # The 4th trigger closes the first grid and, with a second to fill,
    # writes its row 0; the 7th closes the second.
    assert len(chunks) == count
    for number, chunk in enumerate(chunks):
        assert chunk["x"].shape == (3, 512)
        assert chunk["header"]["flags"][0] & 1 == 1
        assert chunk["header"]["triggernumber"][0] == number
        assert (chunk["header"]["gridrows"][0], chunk["header"]["gridcols"][0]) == (3, 512)
        assert np.isfinite(chunk["x"]).any(axis=1).all()


def test_continuous_recording_keeps_every_sample_and_never_the_raw_path(recorder):
    recorder.set([("buffersize", 0.2), ("0/type", 0)])
    recorder.subscribe(DEMOD)
    recorder.subscribe(RAW)
    recorder.execute()
    timestamps = []
    reads = 0
    deadline = time.monotonic() + 20
    while reads < 3:
        assert time.monotonic() < deadline
        result = recorder.read(flat=True)
        assert RAW not in result
        chunks = result.get(DEMOD, [])
        if chunks:
            reads += 1
            timestamps += [t for c in chunks for t in c["timestamp"]]
        time.sleep(0.25)
    steps = np.diff(np.array(timestamps, dtype=np.int64))
    assert len(steps) > 100 and np.all(steps == steps[0])


def test_forced_triggers_record_the_newest_samples_once_per_read(sim, recorder):
    edge_recorder(recorder, **{"0/level": 5.0, "endless": 1})
    time.sleep(0.1)
    recorder.set("forcetrigger", 1)
    assert recorder.getInt("forcetrigger") == 0
    (first,) = wait_chunks(recorder)
    log = logged(sim)
    assert int(first["time"]["trigger"]) in log["timestamp"].tolist()
    check_segment(first, log)
    assert read_chunks(recorder) == []
    recorder.set("forcetrigger", 1)
    (second,) = wait_chunks(recorder)
    assert int(second["time"]["trigger"]) > int(first["time"]["trigger"])
