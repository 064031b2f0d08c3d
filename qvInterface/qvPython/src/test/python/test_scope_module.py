"""The scope module from Python against one simulator whose scope sends
shots on demand: pass-through records beside the same shots polled by the
server, the history and its read hand-over, averaging with trigger
alignment (linear and PCHIP against scipy), spectra against numpy's FFT,
segmented shots and the value-type-4 records of API level 1."""

import time

import numpy as np
import pytest
import scipy.interpolate

import qvPython
from conftest import WARNING, messages
from proc_status import status_bytes
from qvsim.process import SimulatorProcess

WAVE = "/dev8/scopes/0/wave"
TICK = 1.0 / 60e6  # dev8's seconds per tick
FULL_SCALE = 32768.0


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def scope(sim, server):
    """A running scope module on WAVE; the simulator's scope sends a shot
    only when a test asks for one."""
    sim.stream_config(path=WAVE, enabled=False, length=1000, rate=0, extended=False, total_segments=1,
                      segmented=False, segment=0, drop_segments=[], segment_step=0, trigger_offset=0,
                      samples=None, pretrigger=0, channels=1, frame_words=384)
    module = server.scopeModule()
    yield module
    module.clear()


def start(module, **settings):
    module.set(list(settings.items()))
    module.subscribe(WAVE)
    module.execute()


def wait_for(condition, limit=10.0, what="condition"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def shots(sim, module, n, records=None):
    """Sends n shots and waits until the module counts `records` records
    (n when not given) since its last reset."""
    before = module.getInt("records")
    for _ in range(n):
        sim.scope_shot(path=WAVE)
    target = before + n if records is None else records
    wait_for(lambda: module.getInt("records") >= target, what="%d records" % target)


def records(module):
    """The records of WAVE in a read, one dict each, with the chunk header."""
    return [chunk[0] for chunk in module.read(flat=True).get(WAVE, [])]


def configure(sim, samples=None, **settings):
    if samples is not None:
        settings["samples"] = np.asarray(samples).tolist()
    sim.stream_config(path=WAVE, **settings)


def ramp_samples(n=1000, first=0):
    return (np.arange(n) * 7 + first) % 20000 - 10000


def test_pass_through_records_equal_the_polled_shots(sim, scope):
    poller = qvPython.qvDAQServer(sim.host, sim.port, 6)
    poller.subscribe(WAVE)
    poller.sync()
    start(scope, mode=0)
    time.sleep(0.2)
    configure(sim, ramp_samples())
    shots(sim, scope, 2)
    polled = {}
    deadline = time.monotonic() + 5
    while len(polled) < 2 and time.monotonic() < deadline:
        for record in poller.poll(0.05, 10, 0, True).get(WAVE, []):
            polled[record["sequencenumber"]] = record
    got = records(scope)
    assert len(got) == 2
    for record in got:
        raw = polled[record["sequencenumber"]]
        for field in ("timestamp", "triggertimestamp", "dt", "flags", "totalsamples"):
            assert record[field] == raw[field], field
        assert record["sampleformat"] == 0
        assert record["dt"] == pytest.approx(TICK)
        assert record["header"]["flags"] & 1
        np.testing.assert_array_equal(record["wave"], [ramp_samples()])
        np.testing.assert_array_equal(raw["wave"].reshape(-1), ramp_samples())


def test_history_keeps_the_newest_records(sim, scope):
    start(scope, mode=0, historylength=2)
    shots(sim, scope, 3)
    scope.finish()
    assert scope.getInt("records") == 3
    assert len(records(scope)) == 2


@pytest.mark.parametrize("lastreplace", [0, 1])
def test_reads_hand_over_complete_records(sim, scope, lastreplace):
    start(scope, mode=0, lastreplace=lastreplace)
    shots(sim, scope, 2)
    first = records(scope)
    assert len(first) == 2
    for _ in range(2):
        again = records(scope)
        if lastreplace:
            assert [r["timestamp"] for r in again] == [first[-1]["timestamp"]]
        else:
            assert again == []


def test_after_finish_one_read_takes_everything(sim, scope):
    start(scope, mode=1, lastreplace=1)
    shots(sim, scope, 2)
    scope.finish()
    assert len(records(scope)) == 1
    assert records(scope) == []


def test_clearhistory_empties_the_history(sim, scope):
    start(scope, mode=0)
    shots(sim, scope, 2)
    scope.set("clearhistory", 1)
    wait_for(lambda: scope.getInt("records") == 0, what="records reset")
    assert scope.getInt("clearhistory") == 0
    assert records(scope) == []


def test_clearhistory_while_finished_empties_the_history(sim, scope):
    start(scope, mode=0)
    shots(sim, scope, 2)
    scope.finish()
    scope.set("clearhistory", 1)
    assert scope.getInt("clearhistory") == 0
    assert records(scope) == []


def test_invalid_choices_keep_the_previous_value(sim, scope):
    start(scope, mode=0)
    shots(sim, scope, 2)
    for name, value in [("mode", 7), ("averager/resamplingmode", 2), ("fft/window", 19)]:
        before = scope.getInt(name)
        scope.set(name, value)
        assert scope.getInt(name) == before, name
    # No reset: the records counted so far stay.
    assert scope.getInt("records") == 2


def test_moving_average_blends_shots(sim, scope):
    start(scope, mode=1, **{"averager/weight": 10})
    configure(sim, np.full(1000, 8192))
    shots(sim, scope, 1)
    configure(sim, np.full(1000, 16384))
    shots(sim, scope, 1)
    got = records(scope)
    assert len(got) == 2
    expected = np.float32(0.5 * 2 / 11 + 0.25 * 9 / 11)
    np.testing.assert_allclose(got[1]["wave"][0], expected, rtol=1e-5)
    np.testing.assert_array_equal(got[0]["wave"][0], np.float32(0.25))
    assert got[1]["channelmath"][0] == 1
    assert got[1]["flags"] & 8
    assert got[1]["channelscaling"][0] == 1.0


@pytest.mark.parametrize("weight", [0, 1])
def test_weight_zero_or_one_does_not_average(sim, scope, weight):
    start(scope, mode=1, **{"averager/weight": weight})
    configure(sim, np.full(1000, 8192))
    shots(sim, scope, 1)
    configure(sim, np.full(1000, 16384))
    shots(sim, scope, 1)
    got = records(scope)
    np.testing.assert_array_equal(got[-1]["wave"][0], np.float32(0.5))
    assert got[-1]["channelmath"][0] == 0


def polled_shot(sim, module, poller):
    """One shot sent to the module and to `poller`; the polled record."""
    sim.scope_shot(path=WAVE)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        got = poller.poll(0.05, 10, 0, True).get(WAVE, [])
        if got:
            return got[0]
    raise AssertionError("no polled shot")


@pytest.mark.parametrize("offset", [2, 4, 6])
@pytest.mark.parametrize("resampling", [0, 1])
def test_averaging_aligns_to_the_trigger(sim, scope, offset, resampling):
    """8 ticks per sample and a trigger `offset` ticks off the sample grid:
    the record holds the polled samples at j + x, x the trigger's distance
    from the nearest sample."""
    poller = qvPython.qvDAQServer(sim.host, sim.port, 6)
    poller.subscribe(WAVE)
    poller.sync()
    n = 1000
    t = np.arange(n)
    samples = np.round(12000 * np.sin(2 * np.pi * t / 97.0) + 3000 * np.sin(2 * np.pi * t / 13.0))
    configure(sim, samples, rate=3, trigger_offset=offset)
    start(scope, mode=1, **{"averager/weight": 10, "averager/resamplingmode": resampling})
    time.sleep(0.3)
    raw = polled_shot(sim, scope, poller)
    wait_for(lambda: scope.getInt("records") >= 1, what="a record")
    (record,) = records(scope)
    first = raw["timestamp"] - 8 * n
    p = np.float32(raw["triggertimestamp"] - first) / np.float32(8)
    shift = float(p - np.ceil(p - np.float32(0.5 + 2 ** -23)))
    assert abs(shift) in (0.25, 0.5)
    assert record["timestamp"] == raw["timestamp"] + round(8 * shift)
    scaled = raw["wave"].reshape(-1) * np.float64(raw["channelscaling"][0])
    got = record["wave"][0]
    if resampling:
        expected = scipy.interpolate.PchipInterpolator(t, scaled)(t + shift)
        np.testing.assert_allclose(got, expected, rtol=1e-5, atol=1e-6)
    else:
        inside = slice(1, n - 1)
        np.testing.assert_allclose(got[inside], np.interp(t + shift, t, scaled)[inside], rtol=1e-5, atol=1e-6)


WINDOWS = {0: (np.ones, 1.0, 1.0), 1: (np.hanning, 0.5, 1.5), 2: (np.hamming, 0.54, 1.36282579)}


@pytest.mark.parametrize("window", sorted(WINDOWS))
@pytest.mark.parametrize("power, density", [(0, 0), (1, 0), (0, 1), (1, 1)])
def test_fft_records_match_numpy(sim, scope, window, power, density):
    t = np.arange(1000)
    samples = np.round(9000 * np.sin(2 * np.pi * 40.5 * t / 512) + 500 * np.cos(2 * np.pi * 3 * t / 512) + 200)
    configure(sim, samples)
    start(scope, mode=3, **{"fft/window": window, "fft/power": power, "fft/spectraldensity": density,
                            "averager/weight": 0})
    shots(sim, scope, 1)
    (record,) = records(scope)
    got = record["wave"][0]
    assert got.shape == (256,) and record["totalsamples"] == 256
    assert record["channelmath"][0] == 2
    make, gain, nenbw = WINDOWS[window]
    x = samples[:512] / FULL_SCALE
    y = 2 * np.abs(np.fft.rfft(make(512) * x))[:256] / (512 * gain)
    bw = 0.5 / 256 / record["dt"] * nenbw
    if power:
        y = y ** 2 / (bw if density else 1.0)
    elif density:
        y = y / np.sqrt(bw)
    np.testing.assert_allclose(got[1:], y[1:], atol=2e-4 * y.max())


def test_fft_window_without_window_is_reported_once(sim, scope):
    start(scope, mode=3, **{"fft/window": 4})
    configure(sim, ramp_samples())
    for _ in range(2):
        sim.scope_shot(path=WAVE)
    time.sleep(0.5)
    with pytest.raises(RuntimeError, match=r"^Unknown FFT window function\.$"):
        scope.read()
    # Reported once; the shots without a window left no records.
    assert records(scope) == []
    scope.set("fft/window", 1)
    shots(sim, scope, 1)
    (record,) = records(scope)
    assert record["wave"].shape == (1, 256) and record["header"]["flags"] & 1


def test_lost_segment_is_logged_and_flagged(sim, scope, log):
    configure(sim, ramp_samples(), length=1000, extended=True, segmented=True, total_segments=3,
              drop_segments=[1])
    start(scope, mode=1, **{"averager/weight": 0})
    shots(sim, scope, 1)
    (record,) = records(scope)
    assert "Segments lost: received segment 2, expected 1" in messages(log, WARNING)
    assert record["flags"] & 1
    assert record["totalsamples"] == 3000
    wave = record["wave"][0]
    np.testing.assert_allclose(wave[:1000], ramp_samples() / FULL_SCALE, rtol=1e-6)
    np.testing.assert_array_equal(wave[1000:2000], 0)
    np.testing.assert_allclose(wave[2000:], ramp_samples() / FULL_SCALE, rtol=1e-6)


def test_record_larger_than_a_shot_is_skipped(sim, scope, log):
    # One shot's header claims 65535 segments of 4096 samples: a record of
    # 2^28 samples per channel, and as large an averager.
    configure(sim, length=4096, extended=True, total_segments=65535, segment=0)
    start(scope, mode=1, **{"averager/weight": 0})
    sim.scope_shot(path=WAVE)
    skipped = ("Scope record of 65535 segments of 4096 samples exceeds the maximum of 67108864 samples per "
               "channel, skipping until next record.")
    wait_for(lambda: skipped in messages(log, WARNING), what="the skipped record")
    assert records(scope) == []
    configure(sim, ramp_samples(), length=1000, total_segments=1)
    shots(sim, scope, 1)
    (record,) = records(scope)
    np.testing.assert_allclose(record["wave"][0], ramp_samples() / FULL_SCALE, rtol=1e-6)


def resident_bytes():
    return status_bytes("VmRSS")


def peak_resident_during(call):
    """call()'s result and the peak resident bytes it added."""
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # the peak starts again from what is resident now
    before = status_bytes("VmHWM")
    result = call()
    return result, status_bytes("VmHWM") - before


def amplitude_spectrum(x):
    """Single-sided amplitudes of the first 2^k values, rectangular window."""
    n = 1 << (len(x).bit_length() - 1)
    y = 2 * np.abs(np.fft.rfft(x[:n]))[:n // 2] / n
    y[0] /= 2
    return y


def read_all(module, n):
    """Reads until n records by sequence number came, the last read
    included."""
    got = {}
    deadline = time.monotonic() + 10
    while len(got) < n:
        assert time.monotonic() < deadline, "%d records" % n
        got.update((r["sequencenumber"], r) for r in records(module))
        time.sleep(0.02)
    return got


@pytest.mark.parametrize("mode", [1, 3])
def test_records_announcing_many_segments_cost_what_they_carry(sim, scope, mode):
    # Every shot is segment 0 of two channels of 1024 samples and announces
    # 65535 segments: a record of 2^26 samples a channel, 0.5 GB of zeros
    # past the segment that came.
    t = np.arange(1024)
    samples = np.stack([np.round(8000 * np.sin(2 * np.pi * t / 64)), (t * 7) % 2000 - 1000], axis=1)
    configure(sim, samples, length=1024, channels=3, extended=True, total_segments=65535, segment=0)
    start(scope, mode=mode)
    before = resident_bytes()
    for _ in range(5):
        sim.scope_shot(path=WAVE)
    got = read_all(scope, 5)
    assert resident_bytes() - before < 100e6
    # The record still filling stays and comes with every read, at less
    # than one copy of what the read returns.
    (last,), peak = peak_resident_during(lambda: records(scope))
    assert last["sequencenumber"] == max(got) and peak < last["wave"].nbytes
    scaled = samples.T / FULL_SCALE
    expected = scaled if mode == 1 else np.array([amplitude_spectrum(x) for x in scaled])
    w = expected.shape[1]
    for record in got.values():
        assert record["segmentnumber"] == 0 and not record["header"]["flags"] & 1
        assert record["wave"].shape == (2, 65535 * w) and record["totalsamples"] == 65535 * w
        assert (record["header"]["gridrows"], record["header"]["gridcols"]) == (65535, w)
        np.testing.assert_allclose(record["wave"][:, :w], expected, rtol=1e-5, atol=1e-6)
        assert np.count_nonzero(record["wave"][:, w:]) == 0
    assert resident_bytes() - before < 100e6
    assert scope.getInt("records") == 0

    configure(sim, ramp_samples(), length=1000, channels=1, extended=False, total_segments=1)
    shots(sim, scope, 1)
    record = records(scope)[-1]
    assert record["header"]["flags"] & 1
    x = ramp_samples() / FULL_SCALE
    np.testing.assert_allclose(record["wave"][0], x if mode == 1 else amplitude_spectrum(x), rtol=1e-5,
                               atol=1e-6)


def test_hundred_announcing_records_stay_in_the_history(sim, scope):
    # Shots of 512 samples on two channels, each segment 0 of 16384: 100
    # records of 8 388 608 values a channel announced (64 MiB), 2 KiB of
    # samples each received. Segment 16383 then completes the last one.
    t = np.arange(512)
    samples = np.stack([(t * 97) % 20000 - 10000, (t * 31) % 4000 - 2000], axis=1)
    configure(sim, samples, length=512, channels=3, extended=True, total_segments=16384, segment=0)
    start(scope, mode=1, historylength=100)
    time.sleep(0.2)
    before = resident_bytes()
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.progress()[0] > 0, what="the first record")
    assert resident_bytes() - before < 10e6
    for _ in range(99):
        sim.scope_shot(path=WAVE)
    configure(sim, samples, length=512, channels=3, extended=True, total_segments=16384, segment=16383)
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.getInt("records") == 1, what="the last record")
    assert resident_bytes() - before < 100e6
    got = records(scope)
    assert len(got) == 100
    assert resident_bytes() - before < 100e6
    expected = samples.T / FULL_SCALE
    for record in got:
        assert record["wave"].shape == (2, 16384 * 512)
        np.testing.assert_allclose(record["wave"][:, :512], expected, rtol=1e-6)
    last = got[-1]
    assert last["flags"] & 1 and last["header"]["flags"] & 1 and last["segmentnumber"] == 16383
    np.testing.assert_allclose(last["wave"][:, -512:], expected, rtol=1e-6)
    assert np.count_nonzero(last["wave"][:, 512:-512]) == 0


def segmented(sim, dropped=(), total=64, step=300):
    """Shots of `total` segments of 1000 samples, segment k the ramp plus
    k x step (within 16 bits); `dropped` are left out."""
    configure(sim, ramp_samples(), length=1000, extended=True, segmented=True, total_segments=total,
              drop_segments=list(dropped), segment_step=step)


def segment_values(k, step=300):
    return (ramp_samples() + k * step) / FULL_SCALE


def assert_segments(wave, present, total=64):
    """The record's row holds the segments in `present` at their place and
    zeros at the others."""
    assert wave.shape == (total * 1000,)
    for k in range(total):
        part = wave[k * 1000:(k + 1) * 1000]
        if k in present:
            np.testing.assert_allclose(part, segment_values(k), rtol=1e-6, err_msg=str(k))
        else:
            np.testing.assert_array_equal(part, 0, err_msg=str(k))


@pytest.mark.parametrize("weight", [0, 10])
def test_half_a_record_reads_twice_and_completes_after_the_read(sim, scope, weight):
    segmented(sim, dropped=range(32, 64))
    start(scope, mode=1, **{"averager/weight": weight})
    time.sleep(0.2)
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.progress()[0] == 0.5, what="half a record")
    for _ in range(2):
        (record,) = records(scope)
        assert record["totalsamples"] == 64000 and record["wave"].shape == (1, 64000)
        assert (record["header"]["gridrows"], record["header"]["gridcols"]) == (64, 1000)
        assert not record["header"]["flags"] & 1 and record["flags"] == 8
        assert_segments(record["wave"][0], range(32))
    segmented(sim, dropped=range(32))
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.getInt("records") == 1, what="the complete record")
    (record,) = records(scope)
    assert record["header"]["flags"] & 1 and record["flags"] == 8
    assert_segments(record["wave"][0], range(64))
    assert records(scope) == []


@pytest.mark.parametrize("dropped, logged", [
    (range(40), "Segments lost: received segment 40, expected 0"),
    ([10, 11, 12], "Segments lost: received segment 13, expected 10"),
])
def test_records_with_segments_missing_are_kept_flagged(sim, scope, log, dropped, logged):
    segmented(sim, dropped=dropped)
    start(scope, mode=1, **{"averager/weight": 0})
    time.sleep(0.2)
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.getInt("records") == 1, what="the record")
    (record,) = records(scope)
    assert logged in messages(log, WARNING)
    assert record["flags"] & 1 and record["header"]["flags"] & 1
    assert record["totalsamples"] == 64000 and record["segmentnumber"] == 63
    assert_segments(record["wave"][0], set(range(64)) - set(dropped))
    # The next shot, every segment of it, is a normal record.
    segmented(sim)
    shots(sim, scope, 1, records=2)
    (record,) = records(scope)
    assert record["flags"] == 8
    assert_segments(record["wave"][0], range(64))


def test_fft_of_half_a_record_has_the_announced_bins(sim, scope):
    segmented(sim, dropped=range(2, 4), total=4)
    start(scope, mode=3, **{"averager/weight": 0})
    time.sleep(0.2)
    sim.scope_shot(path=WAVE)
    wait_for(lambda: scope.progress()[0] == 0.5, what="half a record")
    (record,) = records(scope)
    assert record["totalsamples"] == 4 * 256 and record["wave"].shape == (1, 1024)
    for k in range(2):
        np.testing.assert_allclose(record["wave"][0, k * 256:(k + 1) * 256], amplitude_spectrum(segment_values(k)),
                                   rtol=1e-5, atol=1e-6)
    np.testing.assert_array_equal(record["wave"][0, 512:], 0)


def test_segments_build_one_record(sim, scope):
    configure(sim, ramp_samples(), length=1000, extended=True, segmented=True, total_segments=3)
    start(scope, mode=1, **{"averager/weight": 0})
    shots(sim, scope, 2)
    got = records(scope)
    assert len(got) == 2
    for record in got:
        assert record["flags"] == 8 and record["segmentnumber"] == 2
        np.testing.assert_allclose(record["wave"][0], np.tile(ramp_samples(), 3) / FULL_SCALE, rtol=1e-6)


def test_api_level_1_records_count_from_the_device_time(sim):
    sim.stream_config(path=WAVE, enabled=False, length=1000, rate=0, extended=False, samples=None)
    old = qvPython.qvDAQServer(sim.host, sim.port, 1)
    module = old.scopeModule()
    try:
        start(module, mode=0)
        time.sleep(0.3)
        t = old.getInt("/dev8/status/time")
        shots(sim, module, 2)
        got = records(module)
        assert [r["timestamp"] for r in got] == [t, t + 1]
        assert [r["triggertimestamp"] for r in got] == [t, t + 1]
    finally:
        module.clear()
