"""The data acquisition module acquiring from Python against one simulator,
whose logs of the samples it streamed are the oracle: demodulator 0 sends x
as a square wave (a rising edge every PERIOD samples), demodulator 1 and a
trigger stream send the trigger words a test sets. Rows on the grid in the
three grid modes, the exact mode's duration, repetitions with their
statistics, row directions and the waterfall, spectra with their frequency
axis and filter curve, continuous acquisition, forced triggers, count,
reads while running, the per-cycle limit, and what the module skips without
stopping."""

import math
import struct
import time

import numpy as np
import pytest

import qvPython
from conftest import ERROR, WARNING, messages
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
WORDS = "/dev8/demods/1/sample"
TRIGGERS = "/dev8/triggers/streams/0/sample"
PERIOD = 100  # samples: a rising edge of x every 0.1 s at 1000 samples/s
TIMEBASE = 1.0 / 60e6  # dev8's seconds per tick
DT = 60000  # ticks between the samples of a demodulator
STATUS = 6
TRIGIN1 = 4  # the bit of "trigin1" in a demodulator's trigger word


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.square_wave(path=DEMOD, period=PERIOD)
        s.stream_log_start(path=DEMOD)
        s.stream_log_start(path=WORDS)
        s.add_node(path=TRIGGERS, kind="trigger", stream={"rate": 100e3})
        s.add_node(path="/dev8/test/wave", kind="double", value=0.0)
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def daq(server):
    module = server.dataAcquisitionModule()
    yield module
    module.clear()


def start(daq, signals, **settings):
    """Rising edges of x through 0.5 on dev8 unless the settings say other,
    every edge a trigger (no hold-off)."""
    values = {"device": "dev8", "triggernode": DEMOD + ".x", "type": 1, "edge": 1, "level": 0.5,
              "holdoff/time": 0.0}
    values.update({k.replace("__", "/"): v for k, v in settings.items()})
    daq.set(list(values.items()))
    for signal in signals:
        daq.subscribe(signal)
    daq.execute()


def wait_until(condition, limit=20.0, what="the module"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


def wait_finished(daq, limit=20.0):
    wait_until(daq.finished, limit, "the acquisition did not finish")


def logged(sim, path=DEMOD):
    log = {name: np.array(values) for name, values in sim.stream_log(path=path).items()}
    log["r"] = np.hypot(log["x"], log["y"])
    return log


def rising_edges(log):
    """The trigger timestamps of the rising crossings of 0.5: halfway between
    the last low and the first high sample, as the trigger interpolates."""
    ts, x = log["timestamp"].astype(np.int64), log["x"]
    k = np.nonzero((x[:-1] <= 0.5) & (x[1:] > 0.5))[0]
    return ts, k, [int(ts[i]) + (int(ts[i + 1]) - int(ts[i])) // 2 for i in k]


def header(chunk, name):
    return chunk["header"][name][0]


def finished(chunk):
    return header(chunk, "flags") & 1 == 1


def nearest(t, ts, values):
    """The sample nearest each time, the earlier one at a tie."""
    left = np.searchsorted(ts, t, side="right") - 1
    right = np.minimum(left + 1, len(ts) - 1)
    take_right = (t - ts[left]) > (ts[right] - t)
    return values[np.where(take_right, right, left)]


@pytest.mark.parametrize("mode", [1, 2, 4])
def test_rows_around_rising_edges_are_the_logged_samples_on_the_grid(sim, daq, mode):
    # 64 columns over 32 samples: every other column lies between two samples.
    duration = 0.064 if mode == 4 else 0.032
    signals = [DEMOD + "." + s for s in ("x", "y", "r")]
    start(daq, signals, grid__mode=mode, grid__cols=64, duration=duration, grid__rows=2, count=1)
    wait_finished(daq)
    result = daq.read(flat=True)
    log = logged(sim)
    ts, k, interpolated = rising_edges(log)
    step = DT if mode == 4 else DT // 2
    delay_columns = -0.001 / duration * 64
    offset = round(delay_columns) * step if mode == 4 else math.trunc(step * delay_columns)
    # In exact mode the trigger is the first sample above the level.
    edges = [int(ts[i + 1]) for i in k] if mode == 4 else interpolated
    for signal in signals:
        (chunk,) = result[signal]
        assert finished(chunk)
        assert (header(chunk, "gridrows"), header(chunk, "gridcols"), header(chunk, "gridmode")) == (2, 64, mode)
        assert header(chunk, "gridcoldelta") == pytest.approx(step * TIMEBASE)
        assert header(chunk, "gridcoloffset") == pytest.approx(-0.001)
        times = chunk["timestamp"].astype(np.int64)
        for row in range(2):
            assert (times[row] - times[row][0]).tolist() == [c * step for c in range(64)]
            assert int(times[row][0]) - offset in edges
        name = signal.rsplit(".", 1)[1]
        if mode == 2:
            expected = np.interp(times, ts, log[name])
        elif mode == 1:
            expected = nearest(times, ts, log[name])
        else:
            expected = log[name][np.searchsorted(ts, times)]
            assert np.isin(times, ts).all()
        np.testing.assert_allclose(chunk["value"], expected, rtol=1e-12, atol=1e-12, err_msg=signal)


def test_exact_mode_takes_the_duration_from_the_sample_spacing(server, daq, log):
    first = "Updating duration to 0.512s (60000) to get samples on grid."
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=512, level=5.0)
    try:
        wait_until(lambda: daq.getDouble("duration") == 0.512)
        time.sleep(0.5)
        assert messages(log, STATUS).count(first) == 1
        server.setDouble("/dev8/demods/0/rate", 2000.0)
        wait_until(lambda: daq.getDouble("duration") == 0.256)
        assert "Updating duration to 0.256s (30000) to get samples on grid." in messages(log, STATUS)
        assert "Received update for '/dev8/demods/0/rate' - restarting." in messages(log, STATUS)
        assert messages(log, STATUS).count(first) == 1
    finally:
        server.setDouble("/dev8/demods/0/rate", 1000.0)


def word_triggers(values, high=100, low=700):
    """Demodulator trigger words: per value a pause, then `high` samples with
    trigin1 set and the value in the bits from 18 up (signal trigawgseq)."""
    words = []
    for v in values:
        words += [0] * low + [TRIGIN1 | v << 18] * high
    return words + [0]


def test_repetitions_of_a_row_keep_the_mean_and_deviation_of_each_cell(sim, daq):
    signals = {s: WORDS + ".trigawgseq." + s for s in ("avg", "std", "pwr.avg")}
    start(daq, signals.values(), triggernode=WORDS + ".trigin1", type=6, delay=0.0, grid__mode=4, grid__cols=16,
          duration=0.016, grid__rows=1, grid__repetitions=3, count=1)
    time.sleep(0.5)
    sim.trigger_words(path=WORDS, words=word_triggers([1, 2, 3]))
    seen = {name: [] for name in signals}
    running = True
    while running:
        running = not daq.finished()
        result = daq.read(flat=True)
        for name, path in signals.items():
            for chunk in result.get(path, []):
                row = chunk["value"][0]
                assert np.isnan(row).all() or (row == row[0]).all()
                if not seen[name] or not np.array_equal(seen[name][-1], row[0], equal_nan=True):
                    seen[name].append(row[0])
        time.sleep(0.03)
    np.testing.assert_allclose(seen["avg"], [1.0, 1.5, 2.0])
    np.testing.assert_allclose(seen["std"], [np.nan, np.std([1, 2], ddof=1), np.std([1, 2, 3], ddof=1)])
    np.testing.assert_allclose(seen["pwr.avg"], [1.0, 2.5, 14.0 / 3.0])


def edge_windows(log, rows, mode4_offset=-DT):
    """The logged timestamps of the 64-sample windows of rising edges in exact
    mode, by their first timestamp."""
    ts, k, _ = rising_edges(log)
    return {int(ts[i + 1]) + mode4_offset: ts for i in k}


@pytest.mark.parametrize("direction, reversed_rows", [(0, []), (1, [0, 1, 2]), (2, [1])])
def test_grid_direction_reverses_every_row_or_every_odd_row(sim, daq, direction, reversed_rows):
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=64, duration=0.064, grid__rows=3,
          grid__direction=direction, count=1)
    wait_finished(daq)
    (chunk,) = daq.read(flat=True)[DEMOD + ".x"]
    log = logged(sim)
    ts = log["timestamp"].astype(np.int64)
    assert header(chunk, "griddirection") == direction
    for row in range(3):
        times = chunk["timestamp"][row].astype(np.int64)
        values = chunk["value"][row]
        if row in reversed_rows:
            times, values = times[::-1], values[::-1]
        first = np.searchsorted(ts, times[0])
        np.testing.assert_array_equal(times, ts[first:first + 64])
        np.testing.assert_array_equal(values, log["x"][first:first + 64])


def test_the_waterfall_puts_the_newest_row_at_row_zero(sim, daq):
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=64, duration=0.064, grid__rows=3,
          grid__waterfall=1, count=1)
    wait_finished(daq)
    (chunk,) = daq.read(flat=True)[DEMOD + ".x"]
    firsts = chunk["timestamp"][:, 0].astype(np.int64)
    assert firsts[0] > firsts[1] > firsts[2]
    assert np.diff(chunk["timestamp"].astype(np.int64), axis=1).tolist() == [[DT] * 63] * 3
    assert header(chunk, "activerow") == 0


def test_spectra_of_the_complex_pair_and_of_x_with_the_filter_curve(sim, daq):
    spectra = {s: DEMOD + s for s in (".xiy.fft.abs", ".x.fft.abs", ".xiy.fft.abs.filter")}
    start(daq, [DEMOD + ".x", DEMOD + ".y"] + list(spectra.values()), grid__mode=4, grid__cols=512,
          duration=0.512, grid__rows=1, count=1, fft__window=1, fft__absolute=1)
    wait_finished(daq)
    result = daq.read(flat=True)
    (x,) = result[DEMOD + ".x"]
    (y,) = result[DEMOD + ".y"]
    w = np.hanning(512)
    bin_width = 1.0 / (512 * TIMEBASE * DT)
    center = 100e3  # the square wave's demodulator frequency
    tc, order = 0.01, 4  # dev8's demodulator defaults

    (pair,) = result[spectra[".xiy.fft.abs"]]
    expected = np.abs(np.fft.fftshift(np.fft.fft(w * (x["value"][0] + 1j * y["value"][0]))))[1:] / (512 * 0.5)
    assert header(pair, "gridcols") == 511
    np.testing.assert_allclose(pair["value"][0], expected, rtol=1e-9, atol=1e-12)
    assert header(pair, "gridcoldelta") == pytest.approx(bin_width)
    assert header(pair, "gridcoloffset") - center == pytest.approx(-255 * bin_width)
    assert header(pair, "center") == center
    assert header(pair, "nenbw") == pytest.approx(1.5)
    nebw = math.sqrt(math.pi) * math.gamma(order - 0.5) / (2 * math.gamma(order)) / (2 * math.pi * tc)
    assert header(pair, "bandwidth") == pytest.approx(nebw, rel=1e-12)
    assert header(pair, "flags") & (1 << 6)

    (real,) = result[spectra[".x.fft.abs"]]
    expected = np.abs(np.fft.rfft(w * x["value"][0])) / (512 * 0.5)
    expected[1:] *= 2
    assert header(real, "gridcols") == 257
    np.testing.assert_allclose(real["value"][0], expected, rtol=1e-9, atol=1e-12)
    assert header(real, "gridcoloffset") == pytest.approx(center)

    (curve,) = result[spectra[".xiy.fft.abs.filter"]]
    f = (np.arange(511) - 255) * bin_width
    np.testing.assert_allclose(curve["value"][0], (1 + (2 * np.pi * f * tc) ** 2) ** (-order / 2), rtol=1e-12)


def test_continuous_rows_follow_each_other_across_grids_and_reads(sim, daq):
    start(daq, [DEMOD + ".x"], type=0, triggernode="", grid__mode=4, grid__cols=64, duration=0.064,
          grid__rows=2, count=4)
    grids = []
    while not daq.finished():
        grids += [c for c in daq.read(flat=True).get(DEMOD + ".x", []) if finished(c)]
        time.sleep(0.1)
    grids += [c for c in daq.read(flat=True).get(DEMOD + ".x", []) if finished(c)]
    assert len(grids) == 4
    times = np.concatenate([g["timestamp"].ravel() for g in grids]).astype(np.int64)
    assert np.diff(times).tolist() == [DT] * (len(times) - 1)
    log = logged(sim)
    ts = log["timestamp"].astype(np.int64)
    first = np.searchsorted(ts, times[0])
    np.testing.assert_array_equal(np.concatenate([g["value"].ravel() for g in grids]),
                                  log["x"][first:first + len(times)])


def test_continuous_acquisition_waits_for_the_device(daq):
    daq.subscribe(DEMOD + ".x")
    daq.set([("type", 0), ("grid/cols", 64), ("grid/mode", 2), ("duration", 0.064)])
    daq.execute()
    time.sleep(1.0)
    assert daq.read(flat=True).get(DEMOD + ".x", []) == []
    daq.set("device", "dev8")
    wait_until(lambda: daq.read(flat=True).get(DEMOD + ".x", []) != [])


def test_a_forced_trigger_gives_one_row_at_the_stream_time(sim, daq):
    start(daq, [DEMOD + ".x"], level=5.0, grid__mode=4, grid__cols=64, duration=0.064, grid__rows=1, count=2)
    time.sleep(0.5)
    assert daq.getInt("triggered") == 0
    daq.set("forcetrigger", 1)
    assert daq.getInt("forcetrigger") == 0
    wait_until(lambda: daq.getInt("triggered") == 1, what="'triggered' never read 1")
    wait_until(lambda: daq.progress() == 0.5, what="no row")
    wait_until(lambda: daq.getInt("triggered") == 0, what="'triggered' stayed 1")
    (chunk,) = daq.read(flat=True)[DEMOD + ".x"]
    assert finished(chunk)
    times = chunk["timestamp"][0].astype(np.int64)
    ts = logged(sim)["timestamp"].astype(np.int64)
    # The row starts one column (the delay) before the newest sample seen.
    assert int(times[0]) + DT in ts
    assert np.isin(times, ts).all()
    assert not daq.finished()


def test_count_grids_finish_and_each_grid_is_read_once(daq):
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=64, duration=0.064, grid__rows=2, count=2)
    grids = []
    while not daq.finished():
        grids += [c for c in daq.read(flat=True).get(DEMOD + ".x", []) if finished(c)]
        time.sleep(0.05)
    grids += daq.read(flat=True).get(DEMOD + ".x", [])
    assert daq.progress() == 1.0
    assert [header(g, "triggernumber") for g in grids] == [0, 1]
    assert all(finished(g) for g in grids)
    time.sleep(0.5)
    assert daq.read(flat=True).get(DEMOD + ".x", []) == []


def test_endless_with_overwrite_keeps_one_chunk_that_every_read_returns(daq):
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=64, duration=0.064, grid__rows=2, endless=1,
          grid__overwrite=1)
    wait_until(lambda: daq.progress() > 0)
    time.sleep(0.6)
    reads = [daq.read(flat=True)[DEMOD + ".x"] for _ in range(3)]
    assert [len(chunks) for chunks in reads] == [1, 1, 1]
    assert finished(reads[-1][0])
    assert not daq.finished()


@pytest.mark.parametrize("history, kept", [(0, 1), (1, 1), (3, 3)])
def test_endless_keeps_historylength_grids_and_one_for_less_than_two(daq, history, kept):
    start(daq, [DEMOD + ".x"], grid__mode=4, grid__cols=16, duration=0.016, grid__rows=1, endless=1,
          historylength=history)
    time.sleep(1.5)
    chunks = daq.read(flat=True)[DEMOD + ".x"]
    assert len(chunks) == kept


def test_triggers_beyond_the_limit_of_a_cycle_are_dropped_oldest_first(sim, daq, log):
    # 8 edges of trigin1 within 0.2 ms of the trigger stream complete in one
    # cycle; one row, one repetition and a history of 1 allow 5 records.
    start(daq, [DEMOD + ".x"], triggernode=TRIGGERS + ".trigin1", type=6, delay=0.0, grid__mode=4,
          grid__cols=16, duration=0.016, grid__rows=1, historylength=1, count=20)
    time.sleep(0.5)
    sim.stream_log_start(path=TRIGGERS)
    sim.trigger_words(path=TRIGGERS, words=[0, 1] * 8)
    wait_until(lambda: daq.progress() >= 5 / 20, what="no grids")
    time.sleep(0.5)
    assert daq.progress() == 5 / 20
    grids = daq.read(flat=True)[DEMOD + ".x"]
    assert len(grids) == 5 and all(finished(g) for g in grids)
    triggers = sim.stream_log(path=TRIGGERS)
    words = np.array(triggers["trigger"]) & 1
    edges = np.array(triggers["timestamp"], dtype=np.int64)[1:][(words[1:] == 1) & (words[:-1] == 0)]
    assert len(edges) == 8
    # Off the demodulator's sample times the rows are interpolated from the trigger on.
    assert [int(g["timestamp"][0][0]) for g in grids] == edges[3:].tolist()
    assert ("Too many triggers completed in one processing cycle. Excessive triggers dropped."
            in messages(log, WARNING))


def test_events_of_a_node_nobody_subscribed_warn_once_within_the_interval(sim, daq, log):
    start(daq, [DEMOD + ".x"], level=5.0)
    for ts in range(5):
        sim.send_record(path="/dev8/test/orphan", value_type=32, hex=struct.pack("<Qd", ts, 1.0).hex())
    wait_until(lambda: "Found not subscribed node '/dev8/test/orphan'." in messages(log, WARNING))
    time.sleep(0.3)
    assert messages(log, WARNING).count("Found not subscribed node '/dev8/test/orphan'.") == 1
    assert not daq.finished()


@pytest.mark.parametrize("as_trigger", [False, True])
def test_a_record_type_without_container_or_trigger_is_skipped_with_a_warning(sim, daq, log, as_trigger):
    # A sweeper wave where a counter's samples or a plain value belong.
    path = "/dev8/cnts/0/sample" if as_trigger else "/dev8/test/wave"
    sim.stream_config(path="/dev8/cnts/0/sample", enabled=False)
    try:
        if as_trigger:
            start(daq, [DEMOD + ".x"], triggernode=path + ".value")
        else:
            start(daq, [path + ".value"], level=5.0)
        for _ in range(3):
            sim.send_record(path=path, value_type=64, hex="00" * 64)
        line = "Unknown event type 64 of %s '%s'. Skipped." % ("trigger node" if as_trigger else "node", path)
        wait_until(lambda: line in messages(log, WARNING))
        time.sleep(0.3)
        assert messages(log, WARNING).count(line) == 1
        assert daq.getInt("type") == 1
        assert not daq.finished()
    finally:
        sim.stream_config(path="/dev8/cnts/0/sample", enabled=True)


def test_a_filter_output_without_time_constant_is_nan(sim, daq, log):
    # A plain node in place of the setting, which would refuse NaN.
    sim.add_node(path="/dev8/demods/1/timeconstant", kind="double", value=float("nan"))
    try:
        start(daq, [WORDS + ".xiy.fft.abs.filter", WORDS + ".xiy.fft.abs"], level=5.0, grid__mode=4,
              grid__cols=64, duration=0.064, count=1)
        time.sleep(0.3)
        daq.set("forcetrigger", 1)
        wait_finished(daq)
        result = daq.read(flat=True)
    finally:
        sim.set_node(path="/dev8/demods/1/timeconstant", value=0.01)
    (curve,) = result[WORDS + ".xiy.fft.abs.filter"]
    assert header(curve, "gridcols") == 63
    assert np.isnan(curve["value"]).all()
    assert math.isnan(header(curve, "bandwidth"))
    assert header(curve, "moduleflags") == 0
    (spectrum,) = result[WORDS + ".xiy.fft.abs"]
    assert np.isfinite(spectrum["value"]).all()


def nebw(tc, order=4):
    return math.sqrt(math.pi) * math.gamma(order - 0.5) / (2 * math.gamma(order)) / (2 * math.pi * tc)


def newest_bandwidth(daq, path):
    chunks = daq.read(flat=True).get(path, [])
    return header(chunks[-1], "bandwidth") if chunks else None


def test_a_new_time_constant_restarts_the_spectra_with_its_filter(server, daq, log):
    path = DEMOD + ".xiy.fft.abs"
    start(daq, [path], level=5.0, type=0, triggernode="", grid__mode=4, grid__cols=64, duration=0.064, endless=1)
    try:
        wait_until(lambda: newest_bandwidth(daq, path) == pytest.approx(nebw(0.01)))
        server.setDouble("/dev8/demods/0/timeconstant", 0.02)
        tc = server.getDouble("/dev8/demods/0/timeconstant")
        wait_until(lambda: "Received update for '/dev8/demods/0/timeconstant' - restarting." in
                   messages(log, STATUS))
        wait_until(lambda: newest_bandwidth(daq, path) == pytest.approx(nebw(tc)))
    finally:
        server.setDouble("/dev8/demods/0/timeconstant", 0.01)


def test_in_spectrum_mode_the_span_follows_a_new_demodulator_rate(server, daq, log):
    start(daq, [DEMOD + ".xiy.fft.abs"], level=5.0, spectrum__enable=1, grid__cols=64)
    try:
        time.sleep(0.5)
        server.setDouble("/dev8/demods/0/rate", 20000.0)
        wait_until(lambda: daq.getDouble("spectrum/frequencyspan") == 20000.0)
        assert "Received update for '/dev8/demods/0/rate' - restarting." in messages(log, STATUS)
        assert ("Detected sampling rate change on subscribed demodulator /dev8/demods/0/rate: 20000 Hz"
                in messages(log, STATUS))
    finally:
        server.setDouble("/dev8/demods/0/rate", 1000.0)
