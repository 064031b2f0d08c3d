"""Delay approximants against scipy's Padé approximant of the Taylor series."""

import math
import warnings
from fractions import Fraction

import numpy as np
import pytest
from scipy.interpolate import pade
from scipy.linalg import LinAlgWarning

import control_probe as probe


@pytest.mark.parametrize("order", range(2, 11))
@pytest.mark.parametrize("delay", [1e-3, 0.5, 1.0])
def test_pade_matches_scipy(order, delay):
    taylor = [(-delay) ** k / math.factorial(k) for k in range(2 * order + 1)]
    with warnings.catch_warnings():
        # scipy solves an ill-conditioned system for the higher orders, which
        # limits its own accuracy there.
        warnings.simplefilter("ignore", LinAlgWarning)
        p, q = pade(taylor, order, order)
    rtol = 1e-9 if order <= 7 else 1e-6
    # poly1d holds the highest power first, as the probe does.
    result, = probe.run({"op": "pade", "n": order, "T": delay})
    np.testing.assert_allclose(result["num"], p.coeffs / q.coeffs[0], rtol=rtol)
    np.testing.assert_allclose(result["den"], q.coeffs / q.coeffs[0], rtol=rtol)


@pytest.mark.parametrize("order", range(1, 11))
def test_pade_matches_the_factorial_formula(order):
    # Coefficient of s^k: (2n-k)! n! / ((2n)! k! (n-k)!) (∓T)^k, exact in rationals.
    delay = Fraction(3, 4)
    def coefficient(k, sign):
        return (Fraction(math.factorial(2 * order - k) * math.factorial(order),
                         math.factorial(2 * order) * math.factorial(k) * math.factorial(order - k))
                * (sign * delay) ** k)
    num = [coefficient(k, -1) for k in range(order, -1, -1)]
    den = [coefficient(k, 1) for k in range(order, -1, -1)]
    result, = probe.run({"op": "pade", "n": order, "T": float(delay)})
    np.testing.assert_allclose(result["num"], [float(c / den[0]) for c in num], rtol=1e-13)
    np.testing.assert_allclose(result["den"], [float(c / den[0]) for c in den], rtol=1e-13)


def test_absorb_delay_orders():
    cases = [(1e-6, 4), (6.5, 10), (20, 10)]
    results = probe.run(*[{"op": "absorbDelay", "tf": probe.tf([1], [1, 1], delay=d)} for d, _ in cases])
    for (delay, order), G in zip(cases, results):
        assert len(G["den"]) == order + 2, delay
        assert G["delay"] == 0


def test_absorb_delay_folds_whole_samples():
    late, short = probe.run({"op": "absorbDelay", "tf": probe.tf([1, 2], [1, 3], 1e-3, 2.7)},
                            {"op": "absorbDelay", "tf": probe.tf([1, 2], [1, 3], 1e-3, 0.5)})
    assert (late["num"], late["den"]) == ([0, 0, 1, 2], [1, 3, 0, 0])
    assert (short["num"], short["den"], short["delay"]) == ([1, 2], [1, 3], 0)
