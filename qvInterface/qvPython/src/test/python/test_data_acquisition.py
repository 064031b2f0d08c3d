"""The data acquisition module from Python against one simulator, whose log
of received requests is the oracle: parameter corrections with their log
lines, the device check, which subscribed signals the module takes and the
demodulator nodes it reads and subscribes for them, the trigger node it
subscribes itself, the rates and time constants of spectrum mode, saving,
and a read that times out while the run step waits for the server."""

import time

import pytest

import qvPython
from conftest import ERROR, WARNING, messages
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
STATUS = 6
GET, SET_DOUBLE, SUBSCRIBE, UNSUBSCRIBE, SYNC = 4, 8, 11, 13, 26


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.add_device(serial="dev1234")
        # A demodulator number beyond what the module keeps settings for.
        s.add_node(path="/dev8/demods/300/sample", kind="demod")
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def daq(server):
    module = server.dataAcquisitionModule()
    yield module
    module.clear()


def received(sim, msg_type, path=None):
    """What the newest session (the module's) sent of that type, oldest first."""
    return [e["fields"] for e in sim.received(type=msg_type, path=path, raw=False)]


def paths(sim, msg_type):
    return [e["path"] for e in sim.received(type=msg_type, raw=False)]


def double_sets(sim, path):
    return [f["value"] for f in received(sim, SET_DOUBLE, path)]


def test_the_factory_makes_a_module_with_its_defaults(daq):
    assert type(daq) is qvPython.DataAcquisitionModule
    ints = {"grid/mode": 4, "grid/cols": 512, "grid/rows": 1, "type": 1, "edge": 1, "count": 1, "flags": 8,
            "buffercount": 2, "fft/window": 1, "spectrum/overlapped": 1, "enable": 0, "historylength": 100000,
            "eventcount/mode": 1, "bits": 1, "bitmask": 1}
    assert {path: daq.getInt(path) for path in ints} == ints
    doubles = {"buffersize": 1.0, "refreshrate": 5.0, "delay": -0.001, "duration": 0.01, "holdoff/time": 0.2,
               "spectrum/frequencyspan": 13000.0, "pulse/max": 0.001}
    assert {path: daq.getDouble(path) for path in doubles} == doubles
    assert daq.getString("save/filename") == "dataAcquisitionModule"
    assert daq.finished()


def test_refresh_rate_and_duration_size_the_buffers(daq, log):
    daq.set("refreshrate", 0.05)
    assert daq.getDouble("refreshrate") == 0.1
    assert ("A refresh rate smaller than 0.1 Hz is not beneficial due to long refresh times. Will clamp refresh "
            "rate.") in messages(log, WARNING)
    assert daq.getDouble("buffersize") == 10.0
    daq.set("refreshrate", 5)
    assert (daq.getDouble("buffersize"), daq.getInt("buffercount")) == (0.2, 2)
    daq.set("duration", 5.0)
    assert daq.getInt("buffercount") == 27
    assert ("Updated the Data Acquisition Module buffer size automatically to 0.2s in order to match the requested "
            "recording time.") in messages(log, STATUS)
    daq.set("refreshrate", 1000.0)
    assert (daq.getDouble("refreshrate"), daq.getDouble("buffersize")) == (200.0, 0.1)
    assert ("A refresh rate larger than 200.0 Hz is not beneficial due to large processing load. Will clamp "
            "refresh rate.") in messages(log, WARNING)
    with pytest.raises(RuntimeError, match="^Path buffersize is read-only.$"):
        daq.set("buffersize", 2.0)


def test_right_after_creation_a_long_pre_trigger_delay_is_held_within_one_buffer(daq):
    daq.set("delay", -5.0)
    assert daq.getDouble("delay") == pytest.approx(-0.9)
    # Only the Buffer rule enlarges the ring, and it keeps the corrected delay.
    daq.set("duration", 0.02)
    assert daq.getDouble("delay") == pytest.approx(-0.9)


def test_a_span_of_a_tenth_second_moves_a_late_delay_back(daq, log):
    daq.set("refreshrate", 10.0)
    daq.set("delay", 0.5)
    assert (daq.getDouble("delay"), daq.getDouble("duration")) == (pytest.approx(0.09), 0.01)
    assert "Readjustment of duration 0.1 0.51" in messages(log, STATUS)


FILL = "Flag 'fill' (1) is not supported by dataAcquisitionModule and will be ignored."
ALIGN = "Flag 'align' (2) is not supported by dataAcquisitionModule and will be ignored."


@pytest.mark.parametrize("flags, stored, warnings", [(0, 8, []), (1, 9, [FILL]), (3, 11, [ALIGN, FILL]),
                                                      (12, 12, [])])
def test_flags_always_detect_loss_and_warn_of_what_they_ignore(daq, log, flags, stored, warnings):
    daq.set("flags", flags)
    assert daq.getInt("flags") == stored
    assert [m for m in messages(log, WARNING) if m.startswith("Flag")] == warnings


def test_one_shot_settings_read_zero_and_a_narrow_span_lowers_the_refresh_rate(daq):
    daq.set("spectrum/frequencyspan", 2.0)
    assert daq.getDouble("refreshrate") == 1.0
    for path in ("forcetrigger", "spectrum/autobandwidth"):
        daq.set(path, 1)
        assert daq.getInt(path) == 0, path


@pytest.mark.parametrize("path, value, stored", [
    ("eventcount/mode", 0, 1), ("eventcount/mode", 3, 2), ("count", 5000000000, 4294967295),
    ("holdoff/count", -1, 0), ("grid/rows", 0, 1), ("grid/cols", 1, 2), ("type", 9, 8),
])
def test_settings_are_held_within_their_range(daq, log, path, value, stored):
    daq.set(path, value)
    assert daq.getInt(path) == stored
    assert f"Module parameter /{path} clamped from {value} to {stored}" in messages(log, WARNING)


def test_a_grid_of_too_many_cells_gets_fewer_rows(daq, log):
    daq.set([("grid/rows", 3), ("grid/cols", 8388608)])
    assert daq.getInt("grid/rows") == 2
    assert "A grid holds at most 16777216 cells. Will change the number of grid rows to 2." in messages(log, WARNING)


def test_an_ill_formed_device_is_raised_by_the_next_call(sim, daq):
    daq.set("device", "abc")
    with pytest.raises(RuntimeError, match="^Device serial 'abc' is ill formed$"):
        daq.getInt("grid/cols")
    assert daq.getString("device") == "abc"
    daq.set("device", "DEV1234")
    assert daq.getString("device") == "DEV1234"
    assert [f["path"] for f in received(sim, GET)][-2:] == ["/DEV1234/features/devtype",
                                                             "/DEV1234/system/properties/timebase"]


def test_a_window_without_function_is_raised_by_the_next_call_and_kept(daq):
    daq.set("fft/window", 5)
    with pytest.raises(RuntimeError, match="^Unknown FFT window function.$"):
        daq.getInt("grid/cols")
    assert daq.getInt("fft/window") == 5


REJECTED = "Subscription to %s rejected by the module."


@pytest.mark.parametrize("signal, line", [
    (".r", None),
    (".R.AVG", None),
    (".df", None),
    (".xiy.fft.abs.filter", None),
    (".x.fft.abs.filter", "The signal selector 'filter' can only be applied to 'abs', 'real', or 'imag' complex "
                          "selector of demodulator FFT(X+iY). Signal ignored."),
    (".xiy.fft", "The signal selector 'fft' must be followed by a complex selector, one of 'real', 'imag', "
                 "'abs', or 'phase'. Signal ignored."),
    (".r.avg.pwr", "Unsupported signal extensions 'pwr'. Signal ignored."),
    (".realz", "Unknown or not supported demod signal 'realz'. Ignored."),
])
def test_subscribed_signals_are_taken_or_refused_with_their_line(daq, log, signal, line):
    daq.subscribe(DEMOD + signal)
    rejected = REJECTED % (DEMOD + signal).lower()
    if line is None:
        assert rejected not in messages(log, WARNING)
        assert not [m for m in messages(log, ERROR) if "Ignored" in m or "ignored" in m]
    else:
        assert line in messages(log, ERROR) + messages(log, WARNING)
        assert rejected in messages(log, WARNING)


def test_a_demodulator_number_beyond_the_kept_ones_is_refused_without_reading(sim, daq, log):
    daq.subscribe("/dev8/demods/300/sample.r")
    assert "Demodulator number of '/dev8/demods/300/sample' out of range. Ignored." in messages(log, ERROR)
    assert not [p for p in paths(sim, GET) if "/demods/300/" in p]
    assert daq.getInt("grid/cols") == 512


def test_two_signals_of_a_demodulator_read_and_subscribe_its_settings_once(sim, daq):
    daq.subscribe("/dev8/demods/3/sample.r")
    daq.subscribe("/dev8/demods/3/sample.x")
    settings = [p for p in paths(sim, GET) if p.startswith("/dev8/demods/3/")]
    assert sorted(settings) == ["/dev8/demods/3/order", "/dev8/demods/3/timeconstant"]
    assert [p for p in paths(sim, SUBSCRIBE) if p.startswith("/dev8/demods/3/")] == [
        "/dev8/demods/3/sample", "/dev8/demods/3/order", "/dev8/demods/3/timeconstant", "/dev8/demods/3/rate",
        "/dev8/demods/3/sample"]
    daq.unsubscribe("/dev8/demods/3/sample.r")
    assert not [p for p in paths(sim, UNSUBSCRIBE) if p.startswith("/dev8/demods/3/")]
    daq.unsubscribe("/dev8/demods/3/sample.x")
    assert [p for p in paths(sim, UNSUBSCRIBE) if p.startswith("/dev8/demods/3/")] == [
        "/dev8/demods/3/order", "/dev8/demods/3/timeconstant", "/dev8/demods/3/rate", "/dev8/demods/3/sample"]


def test_the_trigger_node_must_be_absolute_and_is_subscribed_by_the_module(sim, daq):
    daq.set([("device", "dev8"), ("triggernode", "dev8/demods/0/sample.x")])
    with pytest.raises(RuntimeError, match="^The parameter 'trigger/triggernode' must be an absolute path.$"):
        daq.execute()
    assert DEMOD not in paths(sim, SUBSCRIBE)
    syncs = len(received(sim, SYNC))
    daq.set("triggernode", DEMOD + ".x")
    daq.execute()
    assert paths(sim, SUBSCRIBE).count(DEMOD) == 1
    assert len(received(sim, SYNC)) == syncs + 1
    assert not daq.finished()
    daq.set("type", 4)
    daq.execute()
    # The tracking trigger's low-pass node is the module's own: never asked of the server.
    assert not [p for p in paths(sim, SUBSCRIBE) if "lowpass" in p]
    daq.finish()
    assert daq.finished()
    assert paths(sim, UNSUBSCRIBE)[-1] == DEMOD


def test_spectrum_mode_sets_rates_and_fitted_time_constants(sim, daq, log):
    daq.subscribe(DEMOD + ".xiy.fft.abs")
    daq.set([("device", "dev8"), ("spectrum/enable", 1), ("grid/cols", 1000)])
    daq.execute()
    assert daq.getInt("grid/cols") == 512
    assert "Found frequency domain signal. Will change column size to 512." in messages(log, STATUS)
    assert double_sets(sim, "/dev8/demods/0/rate") == [13000.0]
    daq.set("spectrum/autobandwidth", 1)
    assert daq.getInt("spectrum/autobandwidth") == 0
    (tc,) = double_sets(sim, "/dev8/demods/0/timeconstant")
    assert tc == pytest.approx(6.7627e-5, rel=1e-4)
    assert "Forcing tc 6.76273e-05s, order 4, rate 13000Hz." in messages(log, STATUS)
    # The restart forces the rates again.
    assert double_sets(sim, "/dev8/demods/0/rate") == [13000.0, 13000.0]


def test_save_names_the_file_and_asks_for_the_save(daq):
    daq.save("f")
    assert daq.getString("save/filename") == "f"
    deadline = time.monotonic() + 20
    while daq.getInt("save/save") != 0:
        assert time.monotonic() < deadline, "the save did not end"
        time.sleep(0.01)


def test_a_run_step_held_past_the_read_time_out_fails_one_read(sim, daq):
    daq.set("device", "dev8")
    rule = sim.inject(action="delay", msg_type=SYNC, delay=14.0)
    with pytest.raises(RuntimeError, match="^Timeout during execute in dataAcquisitionModule module.$"):
        daq.execute()
    assert next(f for f in sim.faults() if f["id"] == rule)["applied"] == 1
    started = time.monotonic()
    with pytest.raises(RuntimeError, match="^Timeout during read.$"):
        daq.read(flat=True)
    assert time.monotonic() - started >= 7.5
    assert isinstance(daq.read(flat=True), dict)
    assert not daq.finished()
