"""Roots of the polynomial families a control model can produce, against
numpy.roots: every root present, each as accurate as numpy's or better,
or the library's error naming the degree."""

import math
from decimal import Decimal, localcontext

import numpy as np
import pytest

import control_probe as probe
from root_matching import EPS, mismatches


def unit_roots(rng, degree):
    """Real roots and complex pairs of moduli from 0.3 to 3."""
    roots = []
    while len(roots) < degree:
        modulus = 10.0 ** rng.uniform(-0.5, 0.5)
        if degree - len(roots) >= 2 and rng.random() < 0.6:
            z = modulus * np.exp(1j * rng.uniform(0.1, np.pi - 0.1))
            roots += [z, z.conjugate()]
        else:
            roots.append(modulus * rng.choice([-1.0, 1.0]))
    return np.array(roots)


def scaled_family():
    """Scales 10^k, k from -20 to 20, as far as the constant term (about
    10^(k·degree)) stays an f64: to 10^±15 at degree 20."""
    rng = np.random.default_rng(108)
    return [np.poly(unit_roots(rng, degree) * 10.0 ** k).real
            for degree in (4, 6, 10, 20) for k in range(-20, 21) if abs(k) * degree <= 300]


def small_roots_family():
    rng = np.random.default_rng(1084)
    return [np.poly(unit_roots(rng, degree) * 1e-4).real for degree in (4, 6) for _ in range(150)]


def spread_family():
    """Degree 2 to 40, root moduli log-uniform over 1e-12 to 1e12."""
    rng = np.random.default_rng(1081)
    polynomials = []
    for _ in range(150):
        degree = int(rng.integers(2, 41))
        roots = unit_roots(rng, degree)
        polynomials.append(np.poly(roots / np.abs(roots) * 10.0 ** rng.uniform(-12, 12, degree)).real)
    return polynomials


def monomial_family():
    """z^n - c with its exact roots: numpy's miss by far for c = 1e-100 from
    degree 39 on."""
    cases = []
    for n in range(2, 101):
        for c in (1, -1, 2, 0.5, 1e-100, 1e100):
            angle = np.angle(c) + 2 * np.pi * np.arange(n)
            cases.append((np.array([1.0] + [0.0] * (n - 1) + [-c]), abs(c) ** (1 / n) * np.exp(1j * angle / n)))
    return cases


def against_numpy(family):
    return lambda: [(p, np.roots(p)) for p in family()]


FAMILIES = {
    "the quartic of slow pairs":
        against_numpy(lambda: [np.array([1, -3.48e-4, 6.9176e-8, -2.24492e-11, 5.2504244e-15])]),
    "roots scaled by 1e-20 to 1e20": against_numpy(scaled_family),
    "quartics and sextics of roots near 1e-4": against_numpy(small_roots_family),
    "root moduli from 1e-12 to 1e12": against_numpy(spread_family),
    "z^n - c": monomial_family,
    "Wilkinson's polynomial": against_numpy(lambda: [np.poly(np.arange(1.0, 21.0))]),
}


@pytest.mark.parametrize("family", list(FAMILIES))
def test_every_root_as_numpy_finds_it(family):
    cases = FAMILIES[family]()
    results = probe.run(*[{"op": "roots", "p": p} for p, _ in cases])
    bad = [(k, len(p) - 1, mismatches(p, probe.complex_array(found), reference)[:2])
           for k, ((p, reference), found) in enumerate(zip(cases, results))]
    assert [b for b in bad if b[2]] == []


def rebuild_error(p, roots):
    """Relative distance of the coefficients rebuilt from the roots."""
    rebuilt = np.poly(roots).real * p[0]
    return np.max(np.abs(rebuilt - p)) / np.max(np.abs(p))


@pytest.mark.parametrize("size", range(2, 13))
@pytest.mark.parametrize("centre", [1.0, -0.02])
def test_clusters_rebuild_their_coefficients_as_numpy_does(size, centre):
    # Roots spread evenly over 1e-3: each root alone is a root of nearly
    # any point of the cluster, only the set as a whole pins them down.
    p = np.poly(centre + np.linspace(0, 1e-3, size))
    found, = probe.run({"op": "roots", "p": p})
    found = probe.complex_array(found)
    assert len(found) == size
    assert rebuild_error(p, found) <= 10 * max(rebuild_error(p, np.roots(p)), EPS)


def quadratic_cases():
    exponents = (-300, -150, -10, 0, 10, 150, 300)
    cases = []
    for ea in exponents:
        for eb in exponents:
            for ec in exponents:
                for sign in (1.0, -1.0):
                    cases.append([2.0 * 10.0 ** ea, 10.0 ** eb, sign * 3.0 * 10.0 ** ec])
    cases.append([1e10, 2e-300, 1e-301])
    return cases


def exact_quadratic(a, b, c):
    """The roots of the f64 coefficients to 60 digits, as complex f64."""
    with localcontext() as context:
        context.prec = 60
        a, b, c = Decimal(a), Decimal(b), Decimal(c)
        d = b * b - 4 * a * c
        if d >= 0:
            root = d.sqrt()
            return [complex((-b + root) / (2 * a)), complex((-b - root) / (2 * a))]
        re, im = -b / (2 * a), (-d).sqrt() / (2 * a)
        return [complex(float(re), float(im)), complex(float(re), -float(im))]


def representable(z):
    return 1e-300 < abs(z) < 1e300


@pytest.mark.parametrize("zeros", [0, 3], ids=["quadratic", "degree-2 remainder"])
def test_quadratics_across_the_range_have_no_infinite_root(zeros):
    cases = quadratic_cases()
    answers = probe.answers(*[{"op": "roots", "p": q + [0.0] * zeros} for q in cases])
    wrong = []
    for q, answer in zip(cases, answers):
        exact = exact_quadratic(*q)
        if "error" in answer:
            # Only a root outside the f64 range may be refused.
            if all(representable(z) for z in exact):
                wrong.append((q, answer["error"]))
            else:
                assert answer["error"] == ("The roots of the polynomial of degree %d were not found to working "
                                           "accuracy." % (2 + zeros))
            continue
        found = probe.complex_array(answer["result"])
        assert len(found) == 2 + zeros and np.all(np.isfinite(found)), q
        assert np.all(found[:zeros] == 0)
        for z in exact:
            nearest = min(abs(z - f) for f in found[zeros:])
            if representable(z) and nearest > 1e-13 * abs(z):
                wrong.append((q, z, found))
    assert wrong == []


@pytest.mark.parametrize("degree", [1, 2, 3, 5, 20, 100])
@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_non_finite_coefficients_raise_naming_the_degree(degree, bad):
    p = [1.0] * (degree + 1)
    p[degree // 2 + 1] = bad
    with pytest.raises(probe.ProbeError) as raised:
        probe.run({"op": "roots", "p": [0.0] + p})
    assert str(raised.value) == "A coefficient of the polynomial of degree %d is not finite." % degree
