"""The precompensation advisor on a device of the simulator: the sample
clock taken over as the sampling frequency, the AWG core and channel that
wave/input/awgindex selects, the wave that wave/input/waveindex selects,
and what it does with descriptors it cannot use: too long, empty, broken,
too deeply nested or incomplete lists and nodes of the wrong kind are
logged, and the advisor goes on serving with the wave it had."""

import json
import time

import numpy as np
import pytest

import qvPython
from conftest import ERROR, WARNING, messages
from precomp_helpers import settle, wait_for, wait_for_wave, wave
from precomp_oracle import exponential_coefficients, exponential_parameters, realised_highpass
from qvsim.process import SimulatorProcess
from qvsim.protocol import Msg

DEVICE = "dev9"
CLOCK = "/dev9/system/clocks/sampleclock/freq"
FS = 2.4e9
STEP = (np.arange(1500) >= 97).astype(float)


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.add_device(serial=DEVICE, counts={"awgs": 4})
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def advisor(sim, server):
    """A new advisor; its session is the simulator's newest, which the
    simulator's logs of received blocks report by default."""
    sim.set_node(path=CLOCK, value=FS)
    return server.precompensationAdvisor()


def words(frames, stride, seed=0):
    return np.random.default_rng(seed).integers(-32768, 32768, size=frames * stride, dtype=np.int16)


def load(sim, core, *waves, **options):
    """Loads waves (word arrays, or dicts with more keys) into a core of the device."""
    entries = [dict(w, words=w["words"].tolist()) if isinstance(w, dict) else {"words": w.tolist()} for w in waves]
    sim.awg_waves(serial=DEVICE, core=core, waves=entries, **options)


def follow_awg(advisor, awgindex=0, device=DEVICE, **sets):
    advisor.set([("device", device), ("wave/input/awgindex", awgindex), ("wave/input/source", 2)]
                + list(sets.items()))


def wait_for_log(log, severity, text):
    wait_for(lambda: any(text in m for m in messages(log, severity)), what=text)


def test_the_sample_clock_becomes_the_sampling_frequency_and_re_realises_the_settings(advisor, server):
    advisor.set([("highpass/0/timeconstant", 1e-3), ("highpass/0/enable", 1), ("bounces/0/enable", 1),
                 ("bounces/0/delay", 1e-7), ("exponentials/0/amplitude", 0.1), ("device", DEVICE)])
    tau, amplitude = advisor.getDouble("exponentials/0/timeconstant"), advisor.getDouble("exponentials/0/amplitude")
    highpass = advisor.getDouble("highpass/0/timeconstant")
    server.setDouble(CLOCK, 1.8e9)
    wait_for(lambda: advisor.getDouble("samplingfreq") == 1.8e9, what="the new sample clock")
    settle(advisor)
    assert advisor.getDouble("highpass/0/timeconstant") == realised_highpass(highpass, 1.8e9)
    assert (advisor.getDouble("exponentials/0/timeconstant"), advisor.getDouble("exponentials/0/amplitude")) == \
        pytest.approx(exponential_parameters(*exponential_coefficients(tau, amplitude, 1.8e9), 1.8e9), rel=1e-14)
    assert advisor.getDouble("bounces/0/delay") == 180 / 1.8e9
    assert advisor.getDouble("latency/value") == 200 / 1.8e9
    assert np.array_equal(wave(advisor, "initialwave")[0], (np.arange(1500) - 96) / 1.8e9)


@pytest.mark.parametrize("clock", [0.0, -1e9, float("nan"), float("inf")])
def test_a_sample_clock_that_is_no_positive_frequency_is_ignored(advisor, sim, log, clock):
    advisor.set("device", DEVICE)
    sim.set_node(path=CLOCK, value=clock)
    wait_for_log(log, WARNING, "ignored by precompensationAdvisor: not a positive frequency.")
    assert advisor.getDouble("samplingfreq") == FS


def test_an_upper_case_device_takes_over_the_sample_clock_and_the_waves(advisor, sim, server):
    w = words(300, 1)
    load(sim, 0, w)
    follow_awg(advisor, device="DEV9")
    wait_for_wave(advisor, w / 32767.0)
    server.setDouble(CLOCK, 1.2e9)
    wait_for(lambda: advisor.getDouble("samplingfreq") == 1.2e9, what="the new sample clock")
    # The wave is made on the new grid once the descriptors asked for with
    # the new clock have come back, a run step or more later.
    wait_for(lambda: np.array_equal(wave(advisor, "initialwave")[0], np.arange(300) / 1.2e9),
             what="the wave on the new clock's grid")
    settle(advisor)
    assert np.array_equal(wave(advisor, "initialwave")[0], np.arange(300) / 1.2e9)
    assert np.array_equal(wave(advisor, "initialwave")[1], w / 32767.0)


@pytest.mark.parametrize("awgindex, channels, marker_bits, stride, offset", [
    (5, 2, "1;1", 3, 1),
    (4, 2, "1;1", 3, 0),
    (5, 1, "0", 1, 0),
    (3, 2, "0", 2, 1),
    (2, 2, "0;0", 2, 0),
    (1, 1, "1;0", 2, 0),
])
def test_the_awg_index_selects_the_core_and_the_channel(advisor, sim, awgindex, channels, marker_bits, stride,
                                                        offset):
    w = words(400, stride, seed=awgindex)
    core = awgindex // 2
    load(sim, core, {"words": w, "channels": channels, "marker_bits": marker_bits})
    before = len(sim.received(type=Msg.SUBSCRIBE, path="/dev9/awgs/%d/waveform/descriptors" % core))
    follow_awg(advisor, awgindex)
    wait_for_wave(advisor, w[offset::stride] / 32767.0)
    assert len(sim.received(type=Msg.SUBSCRIBE, path="/dev9/awgs/%d/waveform/descriptors" % core)) > before
    assert advisor.getInt("wave/input/length") == 400


def test_new_waves_of_the_core_arrive_through_the_subscription(advisor, sim):
    load(sim, 1, words(300, 1, seed=1))
    follow_awg(advisor, 2)
    wait_for_wave(advisor, words(300, 1, seed=1) / 32767.0)
    load(sim, 1, words(250, 1, seed=2))
    wait_for_wave(advisor, words(250, 1, seed=2) / 32767.0)


def test_a_wave_index_beyond_the_list_takes_the_last_wave(advisor, sim):
    waves = [words(210 + 10 * i, 1, seed=i) for i in range(3)]
    load(sim, 0, *waves)
    follow_awg(advisor, 0, **{"wave/input/waveindex": 5})
    wait_for_wave(advisor, waves[2] / 32767.0)
    assert advisor.getInt("wave/input/waveindex") == 2
    advisor.set("wave/input/waveindex", 0)
    wait_for_wave(advisor, waves[0] / 32767.0)


def test_a_short_wave_keeps_the_shortest_length(advisor, sim):
    w = words(100, 1, seed=3)
    load(sim, 0, w)
    follow_awg(advisor)
    wait_for_wave(advisor, w / 32767.0)
    grid, _, _ = wave(advisor, "initialwave")
    assert np.array_equal(grid, np.arange(100) / FS)
    assert advisor.getInt("wave/input/length") == 200
    assert len(wave(advisor, "backwardwave")[1]) == 100


def test_full_scale_words(advisor, sim):
    load(sim, 0, np.array([32767, -32768, 0, 1] * 60, dtype=np.int16))
    follow_awg(advisor)
    wait_for_wave(advisor, np.array([1.0, -32768 / 32767, 0.0, 1 / 32767] * 60))


@pytest.mark.parametrize("length, refused", [("10000000", False), ("10000001", True), ("-1", True)])
def test_the_longest_wave_the_advisor_loads(advisor, sim, log, length, refused):
    w = words(240, 1, seed=4)
    load(sim, 0, {"words": w, "descriptor": {"length": length}})
    follow_awg(advisor)
    if not refused:
        wait_for_wave(advisor, w / 32767.0)
        return
    wait_for_log(log, WARNING, "AWG wave is too long to be loaded into Precompensation Advisor. Length: %s. "
                 "Maximum allowed: 10000000" % length)
    assert np.array_equal(wave(advisor, "initialwave")[1], STEP)


def test_no_waves_on_the_device(advisor, sim, log):
    load(sim, 0)
    follow_awg(advisor)
    wait_for_log(log, WARNING, "No AWG waves on the device.")
    assert np.array_equal(wave(advisor, "initialwave")[1], STEP)


def test_broken_json_is_logged_with_its_text(advisor, sim, log):
    load(sim, 0, descriptors='{"waveforms": [<]')
    follow_awg(advisor)
    wait_for_log(log, ERROR, 'Error parsing JSON: ({"waveforms": [&lt;]) in precompensationAdvisor. Message: ')


def test_descriptors_nested_too_deep_are_refused_and_the_advisor_goes_on(advisor, sim, server, log):
    loaded = words(300, 1, seed=9)
    load(sim, 0, loaded)
    follow_awg(advisor)
    wait_for_wave(advisor, loaded / 32767.0)
    # 200 KB of brackets: read as they came, they overflowed the reader's stack and ended the process.
    load(sim, 0, descriptors='{"waveforms": ' + "[" * 100000 + "]" * 100000 + "}")
    wait_for_log(log, ERROR, ") in precompensationAdvisor. Message: "
                 "The AWG waveform descriptors text is nested deeper than 64 levels.")
    assert np.array_equal(wave(advisor, "initialwave")[1], loaded / 32767.0)
    assert server.getDouble(CLOCK) == FS
    # Module and connection still serve: the next list loads, and so does its other wave.
    again = [words(260, 1, seed=10), words(280, 1, seed=11)]
    load(sim, 0, *again)
    wait_for_wave(advisor, again[0] / 32767.0)
    advisor.set("wave/input/waveindex", 1)
    wait_for_wave(advisor, again[1] / 32767.0)


@pytest.mark.parametrize("descriptors, reason", [
    ({"nothing": []}, 'no "waveforms" list'),
    ({"waveforms": [{"length": "300", "marker_bits": "0"}]}, 'has no "channels"'),
    ({"waveforms": [{"channels": "1", "marker_bits": "0"}]}, 'has no "length"'),
    ({"waveforms": [{"channels": "1", "length": "300"}]}, 'has no "marker_bits"'),
    ({"waveforms": [{"channels": "one", "length": "300", "marker_bits": "0"}]}, "no 32-bit integer: 'one'"),
    ({"waveforms": [{"channels": 1, "length": "3000000000", "marker_bits": "0"}]}, "no 32-bit integer"),
    ({"waveforms": [{"channels": "-2", "length": "300", "marker_bits": "0"}]}, "negative channel count: -2."),
])
def test_descriptors_it_cannot_use_are_logged_and_the_wave_stays(advisor, sim, log, descriptors, reason):
    loaded = words(300, 1, seed=5)
    load(sim, 0, loaded)
    follow_awg(advisor)
    wait_for_wave(advisor, loaded / 32767.0)
    load(sim, 0, descriptors=json.dumps(descriptors))
    wait_for_log(log, ERROR, "AWG waveform descriptors ignored by precompensationAdvisor: ")
    assert any(reason in m for m in messages(log, ERROR)), messages(log, ERROR)
    assert np.array_equal(wave(advisor, "initialwave")[1], loaded / 32767.0)
    # Still serving: the next list loads.
    again = words(260, 1, seed=6)
    load(sim, 0, again)
    wait_for_wave(advisor, again / 32767.0)


def test_nodes_that_are_no_vectors_or_missing_are_logged_and_the_wave_stays(advisor, sim, log):
    loaded = words(300, 1, seed=7)
    load(sim, 3, loaded, words(280, 1, seed=8))
    follow_awg(advisor, 6)
    wait_for_wave(advisor, loaded / 32767.0)
    sim.add_node(path="/dev9/awgs/3/waveform/waves/1", kind="double", value=1.0)
    advisor.set("wave/input/waveindex", 1)
    wait_for_log(log, ERROR, "Node /dev9/awgs/3/waveform/waves/1 is not a vector node")
    sim.remove_node(path="/dev9/awgs/3/waveform/waves/1")
    advisor.set("wave/input/waveindex", 0)
    advisor.set("wave/input/waveindex", 1)
    wait_for_log(log, WARNING, "No AWG wave at /dev9/awgs/3/waveform/waves/1; precompensationAdvisor keeps the wave")
    descriptors = "/dev9/awgs/3/waveform/descriptors"
    sim.add_node(path=descriptors, kind="double", value=2.0)
    sim.set_node(path=descriptors, value=3.0)
    wait_for_log(log, ERROR, "Node %s is not a vector node" % descriptors)
    assert np.array_equal(wave(advisor, "initialwave")[1], loaded / 32767.0)
    assert advisor.getInt("wave/input/waveindex") == 1


def test_channels_zero_loads_nothing(advisor, sim):
    load(sim, 0, {"words": words(300, 1), "channels": 0})
    follow_awg(advisor)
    descriptors = "/dev9/awgs/0/waveform/descriptors"
    wait_for(lambda: sim.received(type=Msg.GET_AS_POLL_DATA, path=descriptors), what="the descriptors asked for")
    time.sleep(0.5)
    assert not sim.received(type=Msg.GET_NODES, path="/dev9/awgs/0/waveform/waves/0")
    assert np.array_equal(wave(advisor, "initialwave")[1], STEP)


def test_without_a_device_nothing_is_asked(sim, server):
    count = len(sim.sessions())
    advisor = server.precompensationAdvisor()
    session = sim.wait_session(count=count + 1)
    advisor.set([("wave/input/source", 2), ("wave/input/waveindex", 3), ("wave/input/awgindex", 2)])
    advisor.set("device", "")
    assert advisor.getInt("wave/input/source") == 2
    asked = [e["type"] for e in sim.received(session=session) if e["type"] != Msg.UNSUBSCRIBE]
    assert Msg.SUBSCRIBE not in asked and Msg.GET_AS_POLL_DATA not in asked
    assert np.array_equal(wave(advisor, "initialwave")[1], STEP)
