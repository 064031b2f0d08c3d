"""Frequency responses against scipy.signal, margins against brentq on numpy."""

import numpy as np
import pytest
from scipy import signal
from scipy.optimize import brentq

import control_probe as probe


def random_stable_tf(rng, order):
    den = np.poly(-rng.uniform(0.1, 10, order))
    num = rng.standard_normal(rng.integers(1, order + 1))
    return num, den


def test_continuous_freqresp_matches_scipy():
    rng = np.random.default_rng(11)
    w = np.logspace(-2, 2, 40)
    cases = [random_stable_tf(rng, int(rng.integers(1, 6))) + (float(rng.uniform(0, 0.5)),) for _ in range(20)]
    results = probe.run(*[{"op": "freqresp", "tf": probe.tf(n, d, 0, delay), "freqs": w} for n, d, delay in cases])
    for (num, den, delay), values in zip(cases, results):
        _, reference = signal.freqresp((num, den), w)
        np.testing.assert_allclose(probe.complex_array(values), reference * np.exp(-1j * w * delay), rtol=1e-10)


def test_discrete_freqresp_matches_scipy():
    rng = np.random.default_rng(12)
    T = 1e-3
    w = np.linspace(1, np.pi / T, 50)
    cases = []
    for _ in range(20):
        order = int(rng.integers(1, 6))
        den = np.poly(rng.uniform(-0.9, 0.9, order))
        num = rng.standard_normal(order + 1)
        cases.append((num, den, float(rng.integers(0, 4))))
    results = probe.run(*[{"op": "freqresp", "tf": probe.tf(n, d, T, k), "freqs": w} for n, d, k in cases])
    for (num, den, delay), values in zip(cases, results):
        _, reference = signal.dfreqresp((num, den, T), w * T)
        np.testing.assert_allclose(probe.complex_array(values), reference * np.exp(-1j * w * T * delay),
                                   rtol=1e-10)


def test_bode_of_first_order_lag_in_hz():
    bode, = probe.run({"op": "bode", "tf": probe.tf([1], [1, 1]), "freqs": [1 / (2 * np.pi)], "inHz": True})
    np.testing.assert_allclose(bode["magnitude"], [1 / np.sqrt(2)], rtol=1e-15)
    np.testing.assert_allclose(bode["phase"], [-np.pi / 4], rtol=1e-15)


def test_default_bode_grid():
    continuous, discrete = probe.run({"op": "bode", "tf": probe.tf([1], [1, 1])},
                                     {"op": "bode", "tf": probe.tf([1], [1, -0.5], 1e-3)})
    assert continuous == {"magnitude": [], "phase": []}
    w = np.linspace(0, np.pi / 1e-3, 512)
    _, reference = signal.dfreqresp(([1], [1, -0.5], 1e-3), w * 1e-3)
    np.testing.assert_allclose(discrete["magnitude"], np.abs(reference), rtol=1e-12)


def crossover(H, upper):
    """The gain crossover of a loop whose magnitude falls through 1 once."""
    omega = brentq(lambda w: abs(H(w)) - 1, 1e-9, upper, xtol=1e-15, rtol=1e-15)
    pm = np.degrees(np.angle(H(omega))) + 180
    return omega, pm - 360 if pm > 180 else pm


def test_phase_margins_of_random_continuous_loops_match_brentq():
    rng = np.random.default_rng(13)
    loops = []
    for _ in range(15):
        poles = rng.uniform(0.2, 5, 3)
        loops.append((float(np.prod(poles) * rng.uniform(1.5, 20)), np.poly(-poles)))
    results = probe.run(*[{"op": "margins", "tf": probe.tf([k], den)} for k, den in loops])
    for (k, den), m in zip(loops, results):
        omega, pm = crossover(lambda w: k / np.polyval(den, 1j * w), 1e4)
        np.testing.assert_allclose(m["phaseMarginFreqs"], [omega], rtol=1e-8)
        np.testing.assert_allclose(m["phaseMargins"], [pm], rtol=1e-8)
        assert m["stable"] == (pm >= 0)


def test_phase_margins_of_random_discrete_loops_match_brentq():
    rng = np.random.default_rng(14)
    T = 1e-3
    loops = []
    for _ in range(15):
        poles = rng.uniform(0.1, 0.9, 3)
        low, high = np.prod(1 - poles), np.prod(1 + poles)
        loops.append((float(rng.uniform(low * 1.2, high / 1.2)), np.poly(poles)))
    results = probe.run(*[{"op": "margins", "tf": probe.tf([k], den, T)} for k, den in loops])
    for (k, den), m in zip(loops, results):
        omega, pm = crossover(lambda w: k / np.polyval(den, np.exp(1j * w * T)), np.pi / T)
        np.testing.assert_allclose(m["phaseMarginFreqs"], [omega], rtol=1e-8)
        np.testing.assert_allclose(m["phaseMargins"], [pm], rtol=1e-8)


@pytest.mark.parametrize("gain,margin,stable", [(2, 4, True), (10, 0.8, False)])
def test_gain_margins_of_third_order_lags(gain, margin, stable):
    m, = probe.run({"op": "margin", "tf": probe.tf([gain], [1, 3, 3, 1])})
    np.testing.assert_allclose(m["gainMargins"], [margin], rtol=1e-12)
    np.testing.assert_allclose(m["gainMarginFreqs"], [np.sqrt(3)], rtol=1e-12)
    assert m["stable"] is stable


def test_margin_without_crossings_is_infinite():
    m, = probe.run({"op": "margin", "tf": probe.tf([0.5], [1, 1])})
    assert m == {"stable": True, "gainMargins": ["inf"], "gainMarginFreqs": [None],
                 "phaseMargins": ["inf"], "phaseMarginFreqs": [None]}


@pytest.mark.parametrize("num,den,in_hz,expected", [
    ([1], [1, 1], False, 0.99763),
    ([1], [1, 1], True, 0.15878),
    ([1], [1, 0], False, None),
    ([1, 0], [1, 1], False, "inf"),
])
def test_bandwidth(num, den, in_hz, expected):
    bandwidth, = probe.run({"op": "bandwidth", "tf": probe.tf(num, den), "inHz": in_hz})
    if isinstance(expected, float):
        assert bandwidth == pytest.approx(expected, abs=1e-5)
    else:
        assert bandwidth == expected
