"""Roots of coefficients at the ends of the f64 range against numpy.roots:
each request ends, with roots whose backward errors are as small as
numpy's (or within the library's bound) or with the library's error."""

import resource
import sys

import numpy as np
import pytest

import control_probe as probe
from root_matching import EPS, backward_error

MAX = sys.float_info.max
TINY = 5e-324
INF = float("inf")
NAN = float("nan")
INACCURATE = "were not found to working accuracy."
NOT_FINITE = "is not finite."

# Found by fuzzing: balancing the companion matrix of these never settled.
NEAR_LARGEST = [1.0000000006548362, 0, -7.864899161354124e307, -7.864899161354124e307, 5e-324]

CASES = {
    "fuzzed near the largest double": (NEAR_LARGEST, INACCURATE),
    "all the largest double": ([MAX, MAX, MAX], None),
    "largest beside one": ([1, 0, -MAX, -MAX, 1], None),
    "largest with alternating signs": ([MAX, -MAX, MAX, -MAX], None),
    "largest at both ends": ([MAX, 1, 1, MAX], None),
    "subnormal quadratic": ([TINY, 2 * TINY, TINY], None),
    "subnormal ends": ([TINY, 1, TINY], INACCURATE),
    "subnormal middle": ([1, 1e-310, 1], None),
    "600 decades rising": ([1e-300, 1, 1e300], None),
    "600 decades falling": ([1e300, 1, 1e-300], None),
    "600 decades in a cubic": ([1e-300, 0, 0, 1e300], None),
    "600 decades alternating": ([1e300, -1e-300, 1e300, -1e-300, 1e300], None),
    "largest and subnormal": ([MAX, 0, TINY], None),
    "zeros leading": ([0, 0, 0, 1, -3, 2], None),
    "zeros trailing": ([1, -3, 2, 0, 0, 0], None),
    "zeros at both ends": ([0, 0, 1e-300, 1e300, 0, 0], INACCURATE),
    "deflated to NaN": ([-2.6475017631248463e-261, 5.3640040956082502e+206, 0, 0, -3.9642875935016596e-234],
                        INACCURATE),
    "root below the subnormals": ([-7.4031474763894374e-171, 7864741996327.1523, 156842099844.51764,
                                   156842099844.51764, 5.4922243988666526e-315], INACCURATE),
    "infinite constant": ([1, -2, INF], NOT_FINITE),
    "NaN leading": ([NAN, 1, 1], NOT_FINITE),
    "infinite beside the largest": ([MAX, -INF, MAX, 0], NOT_FINITE),
}


def numpy_backward_error(p):
    """numpy's worst root's backward error, infinite where numpy's roots are
    not finite or not all there (its companion matrix may overflow)."""
    try:
        with np.errstate(all="ignore"):
            reference = np.roots(p)
    except np.linalg.LinAlgError:
        return np.inf
    if len(reference) != len(np.trim_zeros(p, "f")) - 1 or not np.all(np.isfinite(reference)):
        return np.inf
    return max((backward_error(p, r) for r in reference), default=0.0)


@pytest.mark.parametrize("name", CASES)
def test_extreme_coefficients_end_with_good_roots_or_the_error(name):
    p, error = CASES[name]
    answer, = probe.answers({"op": "roots", "p": p})
    if error is not None:
        assert answer.get("error", "").endswith(error), answer
        return
    assert "error" not in answer, answer
    found = probe.complex_array(answer["result"])
    stripped = np.trim_zeros(np.array(p, dtype=float), "f")
    assert len(found) == len(stripped) - 1
    ours = max((backward_error(stripped, r) for r in found), default=0.0)
    assert ours <= max(numpy_backward_error(stripped), 4 * EPS * (len(stripped) - 1))


def test_the_fuzzed_coefficients_raise_within_10_ms_each():
    # Balancing their companion matrix once never ended. The probe's CPU
    # time, its start included, over 100 requests.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    answers = probe.answers(*[{"op": "roots", "p": NEAR_LARGEST}] * 100)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    assert all(a.get("error", "").endswith(INACCURATE) for a in answers)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    assert cpu < 100 * 0.010
