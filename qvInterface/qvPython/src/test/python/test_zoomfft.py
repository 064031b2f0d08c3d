"""The zoom FFT module from Python against one simulator whose demodulator 0
sends a modulated complex tone and logs every sample: full-length spectra
of every window and input mode against numpy's FFT of the logged samples,
loops and their spacing with overlap, the parameter corrections, refused
modes and windows, and restarts on a gap and on a new time constant."""

import math
import time

import numpy as np
import pytest
import scipy.signal

import qvPython
from conftest import ERROR, messages
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
TIMECONSTANT = "/dev8/demods/0/timeconstant"
RATE = 20000.0  # samples/s: a loop of 1024 samples every 51 ms
TIMEBASE = 1.0 / 60e6  # dev8's seconds per tick
SPACING = 3000  # ticks between samples at RATE
OFFSET = 2500.0  # Hz: the tone, bin 128 of 1024
STATUS = 6

WINDOWS = {
    0: (lambda n: np.ones(n), 1.0, 1.0),
    1: (np.hanning, 0.5, 1.5),
    2: (np.hamming, 0.54, 1.36282579),
    3: (scipy.signal.windows.blackmanharris, 0.35875, 2.00435295),
    16: (lambda n: np.exp(np.arange(n) / (n - 1)), 1.71828183, 1.08197671),
    17: (lambda n: np.cos(np.pi / 2 * np.arange(n) / (n - 1)), 0.63661977, 1.23370055),
    18: (lambda n: np.cos(np.pi / 2 * np.arange(n) / (n - 1)) ** 2, 0.5, 1.5),
}


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.stream_config(path=DEMOD, rate=RATE)
        s.tone(path=DEMOD, offset=OFFSET, frequency=1e5)
        s.stream_log_start(path=DEMOD)
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def zoom(server):
    module = server.zoomFFT()
    yield module
    module.clear()


def start(module, **settings):
    values = {"device": "dev8", "bit": 10, "loopcount": 3}
    values.update(settings)
    module.set(list(values.items()))
    module.subscribe(DEMOD)
    module.execute()


def wait_for(condition, limit=20.0, what="condition"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def waves(module):
    """The spectra of the demodulator, one list of waves per chunk."""
    return module.read(flat=True)[DEMOD]


def logged(sim, since=0):
    """The logged samples from timestamp `since` on (the log grows by the
    whole stream)."""
    return {name: np.array(values) for name, values in sim.stream_log(path=DEMOD, since=since).items()}


def nebw(tc, order):
    """Noise-equivalent bandwidth of `order` first-order stages of time
    constant tc: the integral of |H(f)|^2 over f >= 0."""
    return math.sqrt(math.pi) * math.gamma(order - 0.5) / (2 * math.gamma(order)) / (2 * math.pi * tc)


def expected_spectrum(log, wave, window, mode, n=1024):
    """numpy's x + iy of the n logged samples ending at the wave's timestamp."""
    end = int(np.searchsorted(log["timestamp"].astype(np.uint64), np.uint64(wave["timestamp"]))) + 1
    assert log["timestamp"][end - 1] == wave["timestamp"] and end >= n
    s = log["x"][end - n:end] + 1j * log["y"][end - n:end]
    w, gain, _ = WINDOWS[window]
    w = w(n)
    scale = 1.0 / (n * gain)
    resolution = 1.0 / (n * TIMEBASE * SPACING)
    if mode == 0:
        return np.fft.fft(w * s)[np.r_[n // 2 + 1:n, 0:n // 2]] * scale
    single = np.r_[1.0, np.full(n // 2, 2.0)]
    if mode == 1:
        return np.fft.rfft(w * np.abs(s)) * scale * single
    if mode == 3:
        return np.fft.rfft(w * log["frequency"][end - n:end]) * scale * single
    p = np.unwrap(np.angle(s))
    p = p - np.arange(n) * (p[-1] - p[0]) / (n - 1) - p[0]
    f = np.fft.rfft(w * p) * scale * single
    return f * np.arange(n // 2 + 1) * resolution if mode == 4 else f


# The spectrum's own fields, then its columns in name order.
SPECTRUM_KEYS = ["timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window", "bandwidth", "rate",
                 "center", "resolution", "aliasingreject", "nenbw", "overlap", "filter", "grid", "r", "x", "y"]

# Every window, every mode and both frequency axes, in seven runs.
CASES = [(0, 0, 0), (1, 1, 1), (2, 2, 0), (3, 3, 1), (16, 4, 0), (17, 0, 1), (18, 1, 0)]


@pytest.mark.parametrize("window,mode,absolute", CASES)
def test_three_loops_match_numpy(sim, zoom, log, window, mode, absolute):
    start(zoom, window=window, mode=mode, absolute=absolute)
    wait_for(lambda: zoom.finished(), what="zoom FFT did not finish")
    assert zoom.progress()[0] == 1.0
    assert "Finished loop 3 out of 3" in messages(log, STATUS)
    chunks = waves(zoom)
    assert len(chunks) == 3
    data = logged(sim, chunks[0][0]["timestamp"] - 1024 * SPACING)
    tc, order = zoom_filter(sim)
    resolution = 1.0 / (1024 * TIMEBASE * SPACING)
    points = 1023 if mode == 0 else 513
    for chunk in chunks:
        (wave,) = chunk
        assert list(wave) == SPECTRUM_KEYS
        expected = expected_spectrum(data, wave, window, mode)
        peak = np.max(np.abs(expected))
        np.testing.assert_allclose(wave["x"], expected.real, rtol=0, atol=1e-9 * peak)
        np.testing.assert_allclose(wave["y"], expected.imag, rtol=0, atol=1e-9 * peak)
        np.testing.assert_allclose(wave["r"], np.abs(expected), rtol=0, atol=1e-9 * peak)
        centre = wave["center"] if absolute else 0.0
        first = -(1024 // 2 - 1) if mode == 0 else 0
        f = (np.arange(points) + first) * resolution
        np.testing.assert_allclose(wave["grid"], f + centre, rtol=1e-12)
        np.testing.assert_allclose(wave["filter"], (1 + (2 * np.pi * f * tc) ** 2) ** (-order / 2), rtol=1e-10)
        assert wave["samplecount"] == points
        assert wave["flags"] == (12 if absolute else 8)
        assert (wave["spectrummode"], wave["window"], wave["sampleformat"]) == (mode, window, 1)
        assert wave["center"] == data["frequency"][data["timestamp"] == wave["timestamp"]][0]
        assert wave["resolution"] == pytest.approx(resolution, rel=1e-12)
        assert wave["rate"] == pytest.approx(RATE, rel=1e-12)
        assert wave["nenbw"] == WINDOWS[window][2]
        assert wave["bandwidth"] == pytest.approx(nebw(tc, order), rel=1e-6)
        assert wave["aliasingreject"] == pytest.approx(-20 * math.log10(wave["filter"][-1]), rel=1e-12)
    if mode == 0:
        (wave,) = chunks[-1]
        assert wave["grid"][np.argmax(wave["r"])] == pytest.approx(OFFSET + centre)


def zoom_filter(sim):
    return sim.get_node(path=TIMECONSTANT), sim.get_node(path="/dev8/demods/0/order")


def test_overlap_is_held_and_spaces_the_loops(zoom):
    for requested, held in ((-0.5, 0.0), (1.0, 0.99), (0.75, 0.75)):
        zoom.set("overlap", requested)
        assert zoom.getDouble("overlap") == held
    start(zoom, bit=8, loopcount=5)
    wait_for(lambda: zoom.finished())
    stamps = [chunk[0]["timestamp"] for chunk in waves(zoom)]
    assert len(stamps) == 5
    assert min(np.diff(stamps)) >= 256 * (1 - 0.75) * SPACING


def test_bit_is_held_within_four_and_twentyfour(zoom):
    for requested, held in ((2, 4), (30, 24), (12, 12)):
        zoom.set("bit", requested)
        assert zoom.getInt("bit") == held


@pytest.mark.parametrize("name,value,text", [("window", 4, "Unknown FFT window function."),
                                             ("mode", 5, "Illegal mode setting for zoom FFT.")])
def test_refused_setting_is_raised_once(zoom, name, value, text):
    start(zoom, endless=1)
    zoom.set(name, value)
    raised = []

    def call_raises():
        try:
            zoom.getInt("bit")
        except RuntimeError as e:
            raised.append(str(e))
        return bool(raised)

    wait_for(call_raises, what="the refused setting was not raised")
    assert raised == [text]
    assert zoom.getInt("bit") == 10
    assert zoom.finished()


def wait_progress(zoom, value, limit=20.0):
    wait_for(lambda: zoom.progress()[0] == value, limit, "progress never reached %s" % value)


def test_gap_and_new_time_constant_restart_the_spectrum(sim, server, zoom):
    # 200 samples/s, so the short spectra after a restart last long enough to see.
    server.setDouble("/dev8/demods/0/rate", 200.0)
    sim.tone(path=DEMOD, offset=25.0)
    tc0 = sim.get_node(path=TIMECONSTANT)
    try:
        start(zoom, bit=6, endless=1)
        wait_progress(zoom, 1.0)
        sim.gap(path=DEMOD, n=50)
        wait_progress(zoom, 16 / 64)
        wait_progress(zoom, 1.0)
        before = waves(zoom)[-1][0]
        sim.set_node(path=TIMECONSTANT, value=0.001)
        tc = sim.get_node(path=TIMECONSTANT)
        wait_progress(zoom, 16 / 64)
        wait_progress(zoom, 1.0)
        after = waves(zoom)[-1][0]
        assert before["bandwidth"] == pytest.approx(nebw(tc0, 4), rel=1e-6)
        assert after["bandwidth"] == pytest.approx(nebw(tc, 4), rel=1e-6)
        f = after["grid"]
        np.testing.assert_allclose(after["filter"], (1 + (2 * np.pi * f * tc) ** 2) ** -2, rtol=1e-10)
    finally:
        sim.set_node(path=TIMECONSTANT, value=tc0)
        server.setDouble("/dev8/demods/0/rate", RATE)
        sim.tone(path=DEMOD, offset=OFFSET, frequency=1e5)


def test_demodulator_indices_beyond_the_records_are_refused(sim, zoom, log):
    for index in ("300", "99999999999999999999999"):
        sim.add_node(path="/dev8/demods/%s/sample" % index, kind="demod")
        zoom.subscribe("/dev8/demods/%s/sample" % index)
        assert any("Demodulator index %s of /dev8/demods/%s/sample is out of range" % (index, index) in m
                   for m in messages(log, ERROR))
    start(zoom, bit=4, loopcount=1)
    wait_for(lambda: zoom.finished())
    assert [path for path in zoom.read(flat=True) if "/demods/" in path] == [DEMOD]


def test_a_higher_demodulator_subscribes_its_filter_settings(sim, zoom):
    for leaf, kind in (("sample", "demod"), ("order", "integer"), ("timeconstant", "double")):
        sim.add_node(path="/dev8/demods/9/" + leaf, kind=kind)
    zoom.subscribe("/dev8/demods/9/sample")
    subscribed = set().union(*(s["subscriptions"] for s in sim.sessions()))
    assert {"/dev8/demods/9/order", "/dev8/demods/9/timeconstant"} <= subscribed
    zoom.unsubscribe("/dev8/demods/9/sample")
    subscribed = set().union(*(s["subscriptions"] for s in sim.sessions()))
    assert not [path for path in subscribed if path.startswith("/dev8/demods/9/")]
