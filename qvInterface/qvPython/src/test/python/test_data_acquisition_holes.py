"""The data acquisition module's rows of a stream that starts, pauses and
stops while the module acquires, from Python against one simulator whose log
of the streamed samples is the oracle. Every row takes the storage of an
earlier one, yet columns before the stream's first sample, in its pauses,
after its last sample and in windows without any sample have no value (NaN,
timestamp 0) and neither have the spectra of such rows; every other column
is the linear interpolation between its neighbours."""

import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
HOLES = "/dev8/test/holes"
PERIOD = 100  # samples of the demodulator: a rising edge of x every 0.1 s
COLS = 128  # a power of two for the spectra, each row as long as a period
ROWS = 40
RATE = 1250.0  # the holes stream: off the column times, at most two samples per column


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.square_wave(path=DEMOD, period=PERIOD)
        s.add_node(path=HOLES, kind="double_stream", stream={"rate": RATE, "enabled": False})
        s.stream_log_start(path=HOLES)
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


def wait_until(condition, limit=30.0, what="the module"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


def resume(sim):
    # A new rate restarts the stream at the device's time: the pause becomes a gap.
    sim.stream_config(path=HOLES, enabled=True, rate=RATE)


def column_times(demod_row):
    written = np.nonzero(demod_row > 0)[0]
    first, last = written[0], written[-1]
    step = (int(demod_row[last]) - int(demod_row[first])) // (last - first)
    return int(demod_row[first]) + (np.arange(COLS) - first) * step


def resampled(times, ts, v):
    """The row the resampler makes of the logged samples: no value without a
    neighbour on either side or where the neighbours lie twice the smallest
    spacing so far apart, else the linear interpolation."""
    out = np.full(len(times), np.nan)
    right = np.searchsorted(ts, times, side="right")
    smallest = None
    for c, (g, r) in enumerate(zip(times, right)):
        if r == 0 or r == len(ts):
            continue
        d = int(ts[r]) - int(ts[r - 1])
        if smallest is not None and d >= 2 * smallest:
            continue
        out[c] = v[r - 1] + (v[r] - v[r - 1]) * ((int(g) - int(ts[r - 1])) / d)
        smallest = d if smallest is None else min(smallest, d)
    return out


def test_columns_without_samples_have_no_value_in_rows_and_spectra(sim, server):
    daq = server.dataAcquisitionModule()
    signals = [DEMOD + ".x", HOLES + ".value", HOLES + ".value.fft.abs"]
    try:
        daq.set([("device", "dev8"), ("triggernode", DEMOD + ".x"), ("type", 1), ("edge", 1), ("level", 0.5),
                 ("holdoff/time", 0.0), ("grid/mode", 2), ("grid/cols", COLS), ("duration", 0.1),
                 ("grid/rows", ROWS), ("count", 1)])
        for signal in signals:
            daq.subscribe(signal)
        daq.execute()
        wait_until(lambda: daq.progress() > 0, what="no row")
        resume(sim)
        for _ in range(5):
            time.sleep(0.3)
            sim.stream_config(path=HOLES, enabled=False)
            time.sleep(0.015)
            resume(sim)
        time.sleep(0.3)
        sim.stream_config(path=HOLES, enabled=False)
        wait_until(daq.finished, what="the acquisition did not finish")
        result = daq.read(flat=True)
    finally:
        daq.clear()
    log = sim.stream_log(path=HOLES)
    ts, v = np.array(log["timestamp"], dtype=np.int64), np.array(log["value"])
    demod, holes, spectra = (result[signal][-1] for signal in signals)
    assert holes["value"].shape == (ROWS, COLS)
    assert spectra["value"].shape == (ROWS, COLS // 2 + 1)
    # The rows before the stream's first record reached the module have no
    # row of it, and keep the zeros a new grid starts with.
    untouched = [(holes["value"][row] == 0).all() and (holes["timestamp"][row] == 0).all() for row in range(ROWS)]
    first = untouched.index(False)
    assert first > 0
    seen = set()
    for row in range(ROWS):
        times = column_times(demod["timestamp"][row])
        expected = resampled(times, ts, v)
        if row < first:
            assert untouched[row] and np.isnan(expected).all(), row
            continue
        values = holes["value"][row]
        empty = np.isnan(expected)
        np.testing.assert_array_equal(np.isnan(values), empty, err_msg="row %d" % row)
        np.testing.assert_allclose(values[~empty], expected[~empty], rtol=1e-12, atol=1e-12, err_msg="row %d" % row)
        np.testing.assert_array_equal(holes["timestamp"][row].astype(np.int64), np.where(empty, 0, times))
        # One column without a value spoils the whole transform.
        spectrum = spectra["value"][row]
        assert (np.isnan(spectrum).all() if empty.any() else np.isfinite(spectrum).all()), row
        if empty.all():
            seen.add("empty after data" if "data" in seen else "empty before data")
            continue
        seen.add("data")
        finite = np.flatnonzero(~empty)
        seen.update(name for name, hole in (("hole at the start", empty[0]), ("hole at the end", empty[-1]),
                                            ("hole in the middle", empty[finite[0]:finite[-1]].any())) if hole)
    assert seen >= {"hole at the start", "hole in the middle", "hole at the end", "empty after data"}, seen
