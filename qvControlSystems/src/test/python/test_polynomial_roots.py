"""Roots of random polynomials against numpy.roots."""

import numpy as np
import pytest

import control_probe as probe
from root_matching import mismatches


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


def spread_roots(rng, degree):
    """Real roots and complex pairs of moduli drawn log-uniformly from 1e-3
    to 1e8."""
    roots = []
    while len(roots) < degree:
        modulus = 10.0 ** rng.uniform(-3, 8)
        if degree - len(roots) >= 2 and rng.random() < 0.5:
            z = modulus * np.exp(1j * rng.uniform(0, np.pi))
            roots += [z, z.conjugate()]
        else:
            roots.append(modulus * rng.choice([-1.0, 1.0]))
    return roots


def in_omega(a):
    """a(jω) as a polynomial in ω, j^m as the complex power."""
    return np.array([c * 1j ** float(len(a) - 1 - i) for i, c in enumerate(a)])


def crossover_polynomials(tf):
    """The polynomials in ω whose real roots are the phase and the gain
    crossovers of a continuous transfer function."""
    nj, dj = in_omega(tf["num"]), in_omega(tf["den"])
    phase = np.convolve(nj, dj.conj()).imag
    a, b = np.convolve(nj, nj.conj()), np.convolve(dj, dj.conj())
    size = max(len(a), len(b))
    a, b = np.pad(a, (size - len(a), 0)), np.pad(b, (size - len(b), 0))
    return [phase, (a - b).real]


# The loops of the PID advisor's Pellas and Tarvo PLL cases, and the
# closed loops whose 3 dB level gives their bandwidth.
LOOPS = [
    ("PellasLI", {"inputSignal": 0, "outputSignal": 0, "dutSource": 1, "dutBw": 500.0, "p": 0.5, "i": 1000.0}),
    ("TarvoPLL", {"inputSignal": 3, "outputSignal": 0, "dutSource": 4, "p": 13.825175205085023,
                  "i": 246.28134711987647, "rate": 1842105.2631578948,
                  "demodTimeConstant": 1.3845825668997713e-05, "targetBw": 1000.0}),
]


def loop_polynomials():
    responses = probe.run(*[{"op": "response", "type": t, "settings": s} for t, s in LOOPS],
                          program="qvPidAdvisorProbe")
    polynomials = []
    for response in responses:
        closed = response["closedLoop"]
        level = abs(closed["num"][-1] / closed["den"][-1]) * 0.7079457843841379
        three_db = dict(closed, num=[c / level for c in closed["num"]])
        polynomials += crossover_polynomials(response["openLoop"]) + crossover_polynomials(three_db)
    return polynomials


def spread_polynomials():
    rng = np.random.default_rng(93)
    return [np.poly(spread_roots(rng, int(rng.integers(2, 61)))).real for _ in range(200)]


@pytest.mark.parametrize("name, polynomials", [
    ("powers of ten", lambda: [np.poly([10.0 ** k for k in range(n)]) for n in (8, 13)]),
    ("moduli from 1e-3 to 1e8", spread_polynomials),
    ("crossovers of the advisor's loops", loop_polynomials),
])
def test_roots_across_decades_match_numpy(name, polynomials):
    polynomials = polynomials()
    results = probe.run(*[{"op": "roots", "p": p} for p in polynomials])
    for k, (p, pairs) in enumerate(zip(polynomials, results)):
        assert mismatches(p, probe.complex_array(pairs), np.roots(p)) == [], (name, k, len(p) - 1)
