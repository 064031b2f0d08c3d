"""The sweeper module from Python against the simulator, whose demodulator
answers the swept oscillator with a Lorentzian and logs every sample it
streams: the empty device refused before any write, each point's statistics
against numpy over the logged samples after its settle end, loops and reads while
running, a read timed out by a held-back echo, the binary scan order, fast and
slow grid writes, the step beside the first point inside the device's range."""

import time

import numpy as np
import pytest
from conftest import newest_session

DEMOD = "/dev3/demods/0/sample"
OSC = "/dev3/oscs/0/freq"
SET_TYPES = {7, 8, 9, 19, 20, 21}


@pytest.fixture
def sweeper(sim, server):
    # A device of a known family: the point plan needs its time constants.
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    sim.stream_log_start(path=DEMOD)
    module = server.sweep()
    yield module
    module.clear()


def configure(sweeper, points, device="dev3", **extra):
    """A fast sweep over 950 ... 1050 Hz: fixed bandwidth, 10 samples per
    point (rate 1000, averaging time 0.01 s)."""
    sweeper.set([("device", device), ("gridnode", "oscs/0/freq"), ("start", 950.0), ("stop", 1050.0),
                 ("samplecount", points), ("bandwidthcontrol", 1), ("bandwidth", 1000.0),
                 ("averaging/sample", 1), ("averaging/time", 0.01), ("averaging/tc", 0.0),
                 ("settling/time", 0.0)] + list(extra.items()))
    sweeper.subscribe("/%s/demods/0/sample" % device)


def run_to_end(sweeper, limit=60.0):
    sweeper.execute()
    deadline = time.monotonic() + limit
    while not sweeper.finished():
        assert time.monotonic() < deadline, "sweep did not finish"
        time.sleep(0.01)


def start_slow_sweep(sim, sweeper):
    """Starts a sweep of 400 points that waits for an echo at every point and
    returns once a read holds results."""
    configure(sweeper, 400)
    sim.set_node(path="/dev3/demods/0/oscselect", value=1)
    sweeper.execute()
    deadline = time.monotonic() + 30
    while DEMOD not in sweeper.read(flat=True):
        assert time.monotonic() < deadline


def chunks(result):
    """The sweeper wave of each chunk of the demodulator, oldest first."""
    return [wave for (wave,) in result[DEMOD]]


def test_empty_device_is_refused_before_any_write(sim, sweeper):
    sweeper.subscribe(DEMOD)
    sweeper.set("device", "")
    with pytest.raises(RuntimeError, match=r"^Device has not been set\. The parameter 'device' must be set to a "
                                           r"device ID in order for the sweeper module to work\.$"):
        sweeper.execute()
    # The newest session is the module's own.
    assert not [b for b in sim.received(raw=False) if b["type"] in SET_TYPES]


# A demodulator sweep's wave: the header, the wave's own fields, then its
# double and its integer columns, each in name order.
DEMOD_WAVE_KEYS = (["header", "timestamp", "samplecount", "flags", "sampleformat", "sweepmode", "bandwidthmode"]
                   + sorted(["grid", "bandwidth", "tc", "tcmeas", "settling"]
                            + [s + m for s in ("x", "y", "r", "phase", "frequency", "auxin0", "auxin1")
                               for m in ("", "stddev", "pwr")])
                   + ["count", "nexttimestamp", "settimestamp"])


def test_point_statistics_are_numpy_over_the_logged_samples(sim, sweeper):
    configure(sweeper, 5)
    run_to_end(sweeper)
    (wave,) = chunks(sweeper.read(flat=True))
    assert list(wave) == DEMOD_WAVE_KEYS
    assert all(wave[key].shape == (5,) for key in DEMOD_WAVE_KEYS[7:])
    log = sim.stream_log(path=DEMOD)
    ts = np.array(log["timestamp"], dtype=np.uint64)
    xs = np.array(log["x"])
    for n in range(5):
        assert wave["count"][n] == 10
        first = np.searchsorted(ts, wave["nexttimestamp"][n], side="right")
        x = xs[first:first + 10]
        np.testing.assert_allclose(wave["x"][n], np.mean(x), rtol=1e-12)
        np.testing.assert_allclose(wave["xstddev"][n], np.std(x, ddof=1), rtol=1e-12)
        np.testing.assert_allclose(wave["xpwr"][n], np.mean(x ** 2), rtol=1e-12)
        assert np.all(np.array(log["frequency"][first:first + 10]) == wave["grid"][n])


def test_loops_finish_chunks_and_a_finished_sweep_is_read_once(sweeper):
    configure(sweeper, 3, loopcount=3)
    run_to_end(sweeper)
    assert sweeper.progress() == 1.0
    result = chunks(sweeper.read(flat=True))
    assert len(result) == 3
    for wave in result:
        assert wave["header"]["flags"] & 1 == 1
        assert not np.isnan(wave["x"]).any()
    assert DEMOD not in sweeper.read(flat=True)


def test_reads_while_running(sim, sweeper):
    start_slow_sweep(sim, sweeper)
    assert DEMOD in sweeper.read(flat=True)
    assert DEMOD in sweeper.read(flat=True)
    (wave,) = chunks(sweeper.read(flat=True))
    assert not np.isnan(wave["x"][0])
    sweeper.finish()


def test_a_held_back_echo_times_a_read_out_and_the_next_read_gets_the_results(sim, sweeper):
    start_slow_sweep(sim, sweeper)
    rule = sim.inject(action="delay", msg_type=26, delay=10.0)
    # Only once the loop waits for that echo: a read served before would not
    # time out.
    deadline = time.monotonic() + 30
    while not next(f for f in sim.faults() if f["id"] == rule)["applied"]:
        assert time.monotonic() < deadline
        time.sleep(0.005)
    with pytest.raises(RuntimeError, match="^Timeout during read.$"):
        sweeper.read(flat=True)
    (wave,) = chunks(sweeper.read(flat=True))
    assert not np.isnan(wave["x"][0])
    sweeper.finish()


def test_binary_scan_settles_coarse_to_fine(sweeper):
    configure(sweeper, 5, scan=1)
    run_to_end(sweeper)
    (wave,) = chunks(sweeper.read(flat=True))
    assert list(np.argsort(wave["nexttimestamp"])) == [3, 1, 0, 2, 4]


@pytest.mark.parametrize("follows", [True, False])
def test_grid_writes_are_asynchronous_only_when_demodulators_follow(sim, sweeper, log, follows):
    configure(sweeper, 2)
    if not follows:
        sim.set_node(path="/dev3/demods/0/oscselect", value=1)
    run_to_end(sweeper)
    # Slow mode waits for the devices (a synchronisation) after every grid write.
    blocks = sim.received(raw=False)
    first_write = next(i for i, b in enumerate(blocks) if b["type"] == 8 and b["path"] == OSC)
    writes = [b for b in blocks if b["type"] == 8 and b["path"] == OSC]
    echoes = [b for b in blocks[first_write:] if b["type"] == 26]
    assert len(writes) == 2
    assert len(echoes) == (0 if follows else 2)
    slow = ("Sweeper will run in slower synchronous set mode. Enable controlled demodulators to get fast mode."
            in [m for _, m in log.records()])
    assert slow == (not follows)


@pytest.mark.parametrize("start, stop, scan, beside", [
    (950.0, 1050.0, 3, 1039.5),   # the first point at the maximum: a step down, not a clamped step up
    (0.0, 100.0, 0, 1.0),         # the first point at 0: a step of 1 % of the span
])
def test_the_oscillator_at_the_first_point_is_first_moved_inside_the_range(sim, sweeper, start, stop, scan,
                                                                             beside):
    osc = "/dev4/oscs/0/freq"
    sim.add_device(serial="dev4", devtype="PellasLI", maxfreq=1050.0)
    sim.swept_response(path="/dev4/demods/0/sample", osc=osc)
    first = stop if scan == 3 else start
    sim.set_node(path=osc, value=first)
    configure(sweeper, 2, device="dev4", start=start, stop=stop, scan=scan)
    run_to_end(sweeper)
    writes = [s["value"] for s in sim.sets(session=newest_session(sim)["id"]) if s["path"] == osc]
    assert writes[:2] == [pytest.approx(beside, rel=1e-12), pytest.approx(first, rel=1e-12)]
