"""The precompensation advisor from Python without a device: the waves of a
fresh advisor, the generated and user-given test waves, the settings as the
hardware realises them (written back, and stable when set again), the
limits of the parameters and the latency of the filter stages."""

import json
import math

import numpy as np
import pytest

import qvPython
from precomp_helpers import WAVES, applied, vector, wave
from precomp_oracle import quantize
from qvsim.process import SimulatorProcess

FS = 2.4e9
TAU, AMPLITUDE = "exponentials/0/timeconstant", "exponentials/0/amplitude"
ALPHA, BETA = 12708 / 2 ** 25, 11920 / 2 ** 17


@pytest.fixture(scope="module")
def server():
    with SimulatorProcess() as sim:
        yield qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def advisor(server):
    return server.precompensationAdvisor()


def realised_exponential(alpha, beta, fs=FS):
    amplitude = beta * (1 - alpha) / (1 - beta) if beta >= 0 else beta * (1 - alpha) / (beta * alpha + 1 - beta)
    return -1 / ((1 + amplitude) * math.log(1 - alpha) * fs), amplitude


def step_grid(n, fs=FS):
    return (np.arange(n) - 96) / fs


def test_a_fresh_advisor_holds_the_step_unfiltered(advisor):
    grid, x, y = wave(advisor, "initialwave")
    assert np.array_equal(grid, step_grid(1500))
    assert (grid[0], grid[-1]) == (-96 / FS, 1403 / FS)
    assert np.array_equal(x, (np.arange(1500) >= 97).astype(float))
    assert not y.any()
    for name in WAVES[1:]:
        for got, initial in zip(wave(advisor, name), (grid, x, y)):
            assert np.array_equal(got, initial), name
    assert advisor.getDouble("latency/value") == 0.0
    assert advisor.getDouble("samplingfreq") == FS
    assert type(advisor) is qvPython.PrecompensationAdvisorModule


@pytest.mark.parametrize("sets, length, x", [
    ([("wave/input/source", 1)], 1500, np.eye(1, 1500, 96)[0]),
    ([("wave/input/length", 100)], 200, (np.arange(200) >= 97).astype(float)),
    ([("wave/input/source", 1), ("wave/input/length", 300)], 300, np.eye(1, 300, 96)[0]),
    ([("wave/input/source", 1), ("wave/input/source", 7)], 1500, (np.arange(1500) >= 97).astype(float)),
])
def test_generated_waves(advisor, sets, length, x):
    advisor.set(sets)
    assert advisor.getInt("wave/input/length") == length
    assert advisor.getInt("wave/input/source") == (1 if np.count_nonzero(x) == 1 else 0)
    grid, got, _ = wave(advisor, "initialwave")
    assert np.array_equal(grid, step_grid(length)) and np.array_equal(got, x)


@pytest.mark.parametrize("samples, length", [(50, 200), (1003, 1003)])
def test_an_input_vector_is_the_wave_on_the_sampling_grid(advisor, samples, length):
    values = np.random.default_rng(samples).normal(size=samples)
    advisor.set([("wave/input/inputvector", values), ("wave/input/source", 3)])
    assert advisor.getInt("wave/input/length") == length
    grid, x, y = wave(advisor, "initialwave")
    assert np.array_equal(grid, np.arange(samples) / FS)
    assert np.array_equal(x, values) and not y.any()
    assert np.array_equal(wave(advisor, "backwardwave")[1], values)


def test_an_empty_input_vector_keeps_the_wave(advisor):
    advisor.set("wave/input/source", 3)
    assert np.array_equal(wave(advisor, "initialwave")[1], (np.arange(1500) >= 97).astype(float))


# (sets in order, the values read back afterwards)
WRITE_BACK = [
    ([(AMPLITUDE, 0.1)], {AMPLITUDE: realised_exponential(ALPHA, BETA)[1], TAU: realised_exponential(ALPHA, BETA)[0]}),
    ([(TAU, 1e-8)], {TAU: 9.99999e-9, AMPLITUDE: 0.0}),
    ([(TAU, 1e-8), (AMPLITUDE, -0.5)], {AMPLITUDE: -0.9375 / 1.9375, TAU: realised_exponential(1 / 16, -1.0)[0]}),
    ([("highpass/0/timeconstant", 1e-3)], {"highpass/0/timeconstant": 2 ** 29 / 112 / (2 * FS)}),
    ([("highpass/0/timeconstant", 1.0)], {"highpass/0/timeconstant": 2 ** 29 / (2 * FS)}),
    ([("highpass/0/timeconstant", 1e-12)], {"highpass/0/timeconstant": 131072 / 131071 / (2 * FS)}),
    ([("bounces/0/delay", 1e-6)], {"bounces/0/delay": 248 / FS}),
    ([("bounces/0/delay", 2e-10)], {"bounces/0/delay": 0.0}),
    ([("bounces/0/amplitude", 0.5)], {"bounces/0/delay": 12 / FS, "bounces/0/amplitude": 0.5}),
    ([("exponentials/3/amplitude", float("nan"))], {"exponentials/3/amplitude": 0.0}),
]


@pytest.mark.parametrize("sets, expected", WRITE_BACK)
def test_settings_are_stored_as_the_hardware_realises_them(advisor, sets, expected):
    for path, value in sets:
        advisor.set(path, value)
    stored = {path: advisor.getDouble(path) for path in expected}
    assert stored == pytest.approx(expected, rel=1e-5, abs=0.0)
    # Setting a stored value again, or the request again, changes nothing.
    for path, value in list(stored.items()) + sets:
        advisor.set(path, value)
    assert {path: advisor.getDouble(path) for path in expected} == stored


def test_the_realised_exponential_is_exact(advisor):
    advisor.set(AMPLITUDE, 0.1)
    assert (advisor.getDouble(TAU), advisor.getDouble(AMPLITUDE)) == pytest.approx(
        (9.99967e-7, 0.1000024), rel=1e-6)
    assert (advisor.getDouble(TAU), advisor.getDouble(AMPLITUDE)) == pytest.approx(
        realised_exponential(ALPHA, BETA), rel=1e-14)


def test_a_change_of_one_exponential_realises_all_eight(advisor):
    advisor.set(AMPLITUDE, 0.1)
    alpha = quantize(-16 * (1 - math.exp(-1 / (1e-6 * FS)))) / -16
    for n in range(1, 8):
        assert advisor.getDouble("exponentials/%d/timeconstant" % n) == pytest.approx(
            realised_exponential(alpha, 0.0)[0], rel=1e-14)
    assert advisor.getDouble("highpass/0/timeconstant") == 1e-6
    assert advisor.getDouble("bounces/0/delay") == 5e-9


@pytest.mark.parametrize("coefficients, stored", [
    ([5.0, -5.0, float("nan")], [4.0, -4.0] + [0.0] * 38),
    ([0.1], [3277 / 32768] + [0.0] * 39),
    (np.arange(45) / 100.0, [round(c * 32768) / 32768 for c in np.arange(40) / 100.0]),
])
def test_fir_coefficients_are_held_in_their_format(advisor, coefficients, stored):
    advisor.set("fir/coefficients", np.array(coefficients))
    assert vector(advisor, "fir/coefficients").tolist() == stored


def test_the_default_fir_is_one_then_zeros(advisor):
    assert vector(advisor, "fir/coefficients").tolist() == [1.0] + [0.0] * 39


@pytest.mark.parametrize("path, value, stored", [
    ("wave/input/length", 10000001, 10000000),
    ("wave/input/awgindex", 9, 8),
    ("wave/input/awgindex", -1, 0),
    ("wave/input/waveindex", 20000, 16000),
    ("exponentials/2/enable", 3, 1),
    ("bounces/0/amplitude", 2.0, 1.0),
    ("bounces/0/amplitude", -2.0, -1.0),
    ("bounces/0/delay", -1.0, 0.0),
])
def test_values_outside_the_limits_are_clamped(advisor, path, value, stored):
    advisor.set(path, value)
    applied(advisor)
    getter = advisor.getInt if isinstance(stored, int) else advisor.getDouble
    assert getter(path) == stored


@pytest.mark.parametrize("path", ["samplingfreq", "latency/value"] + ["wave/output/" + w for w in WAVES])
def test_results_are_read_only(advisor, path):
    with pytest.raises(RuntimeError, match=r"^Path %s is read-only\.$" % path):
        advisor.set(path, 1.0)


def test_the_longest_generated_wave(advisor):
    advisor.set("wave/input/length", 10000000)
    applied(advisor)
    grid, x, _ = wave(advisor, "forwardwave")
    assert len(grid) == 10000000 and x[-1] == 1.0


ALL_FILTERS = [("exponentials/%d/enable" % n, 1) for n in range(8)] + [
    ("highpass/0/enable", 1), ("bounces/0/enable", 1), ("fir/enable", 1)]


@pytest.mark.parametrize("sets, samples", [
    ([("exponentials/4/enable", 1)], 160),
    ([("highpass/0/enable", 1)], 168),
    ([("bounces/0/enable", 1), ("fir/enable", 1)], 240),
    (ALL_FILTERS, 1040),
    (ALL_FILTERS + [("exponentials/0/enable", 0)], 952),
])
def test_latency_of_the_enabled_stages(advisor, sets, samples):
    advisor.set(sets)
    assert advisor.getDouble("latency/value") == samples / FS


def test_latency_shifts_only_the_forward_grid_and_switching_it_off_restores_it(advisor):
    advisor.set([("exponentials/0/enable", 1), ("exponentials/0/amplitude", 0.2), ("latency/enable", 1)])
    grid = step_grid(1500)
    forward = wave(advisor, "forwardwave")
    assert np.array_equal(forward[0], grid + 160 / FS)
    assert np.array_equal(wave(advisor, "initialwave")[0], grid)
    assert np.array_equal(wave(advisor, "backwardwave")[0], grid)
    # A change of the filters keeps the shift, with the new latency.
    advisor.set("highpass/0/enable", 1)
    assert np.array_equal(wave(advisor, "forwardwave")[0], grid + 256 / FS)
    advisor.set("latency/enable", 0)
    unshifted = wave(advisor, "forwardwave")
    assert np.array_equal(unshifted[0], grid)
    advisor.set("latency/enable", 1)
    assert np.array_equal(wave(advisor, "forwardwave")[1], unshifted[1])


def test_parameters_and_their_documentation(advisor):
    paths = advisor.listNodes("*", recursive=True)
    assert len(paths) == 43
    for n in range(8):
        assert {"/exponentials/%d/%s" % (n, leaf) for leaf in ("enable", "timeconstant", "amplitude")} <= set(paths)
    doc = json.loads(advisor.listNodesJSON("exponentials/5/timeconstant"))["exponentials/5/timeconstant"]
    assert (doc["Description"], doc["Unit"], doc["Type"]) == (
        "Time constant (tau) of the exponential filter.", "Seconds", "Double")
    doc = json.loads(advisor.listNodesJSON("wave/input/source"))["wave/input/source"]
    assert doc["Options"]["3"] == "Manually loaded wave through the /inputvector node."
    doc = json.loads(advisor.listNodesJSON("samplingfreq"))["samplingfreq"]
    assert doc["Unit"] == "Hz" and doc["Description"].startswith("Sampling frequency for the simulation (read-only).")
