"""Roots of random polynomials against numpy.roots."""

import numpy as np
import pytest

import control_probe as probe


def unmatched(found, reference, tolerance):
    """Pairs each reference root with its nearest unused found root; returns
    the reference roots without a partner within tolerance·max(1, |r|)."""
    left = list(found)
    missing = []
    for r in sorted(reference, key=abs):
        if not left:
            missing.append(r)
            continue
        k = int(np.argmin([abs(z - r) for z in left]))
        if abs(left[k] - r) > tolerance * max(1.0, abs(r)):
            missing.append(r)
        left.pop(k)
    return missing


def test_random_polynomials_match_numpy():
    rng = np.random.default_rng(20261218)
    polynomials = [rng.standard_normal(rng.integers(2, 102)) for _ in range(200)]
    results = probe.run(*[{"op": "roots", "p": p} for p in polynomials])
    for p, pairs in zip(polynomials, results):
        found = probe.complex_array(pairs)
        reference = np.roots(p)
        assert len(found) == len(reference), len(p) - 1
        assert unmatched(found, reference, 1e-7) == [], len(p) - 1


def test_scaled_polynomials_match_numpy():
    # Coefficients spanning many decades exercise the scaling of the finder.
    rng = np.random.default_rng(5)
    polynomials = [rng.standard_normal(n) * 10.0 ** rng.uniform(-150, 150) for n in (3, 8, 20)]
    polynomials.append(np.poly([1e-3, 2e-3, 1e3, 5e5]))
    for p, pairs in zip(polynomials, probe.run(*[{"op": "roots", "p": p} for p in polynomials])):
        assert unmatched(probe.complex_array(pairs), np.roots(p), 1e-7) == []


@pytest.mark.parametrize("p,expected", [
    ([1, -3, 2], [2, 1]),
    ([0, 0, 1, 1], [-1]),
    ([5], []),
    ([], []),
    ([1, 0, 0], [0, 0]),
    ([1, 0, 1], [1j, -1j]),
])
def test_small_cases(p, expected):
    found, = probe.run({"op": "roots", "p": p})
    assert unmatched(probe.complex_array(found), expected, 1e-12) == []
    assert len(found) == len(expected)


def test_degree_above_100_is_refused_with_an_error_record():
    answer, = probe.answers({"op": "roots", "p": [1.0] * 102})
    assert answer["result"] == []
    assert answer["log"] == [[4, "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE."]]


def test_zpk():
    form, = probe.run({"op": "zpk", "tf": probe.tf([1, 1], [2, 4, 2])})
    assert form["gain"] == 0.5
    assert np.allclose(probe.complex_array(form["zeros"]), [-1])
    assert np.allclose(probe.complex_array(form["poles"]), [-1, -1], atol=1e-7)
