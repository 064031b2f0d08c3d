"""State-space models and step responses against scipy.signal."""

import numpy as np
import pytest
from scipy import signal

import control_probe as probe


def matrices(model):
    return [np.array([[probe.number(v) for v in row] for row in model[k]]).reshape(
        len(model[k]), len(model[k][0]) if model[k] else 0) for k in "ABCD"]


def random_proper_tf(rng, order):
    den = np.poly(-rng.uniform(0.5, 3, order)) * rng.uniform(0.5, 2)
    num = rng.standard_normal(int(rng.integers(1, order + 2)))
    return num, den


@pytest.mark.parametrize("num,den,expected", [
    ([5], [2], ([], [], [], [[2.5]])),
    ([0, 2, 3], [1, 4, 5], ([[-4, -5], [1, 0]], [[1], [0]], [[2, 3]], [[0]])),
    ([1, 1], [2, 4], ([[-2]], [[1]], [[-0.5]], [[0.5]])),
    ([], [], ([], [], [], [[1]])),
])
def test_construction(num, den, expected):
    model, = probe.run({"op": "stateSpace", "tf": probe.tf(num, den)})
    for name, got, want in zip("ABCD", matrices(model), expected):
        np.testing.assert_array_equal(got.flatten(), np.array(want, dtype=float).flatten(), err_msg=name)


def test_random_proper_functions_match_tf2ss():
    rng = np.random.default_rng(21)
    cases = [random_proper_tf(rng, int(rng.integers(1, 7))) for _ in range(30)]
    results = probe.run(*[{"op": "stateSpace", "tf": probe.tf(n, d)} for n, d in cases])
    for (num, den), model in zip(cases, results):
        for name, got, want in zip("ABCD", matrices(model), signal.tf2ss(num, den)):
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12 * np.abs(want).max(), err_msg=name)


def test_improper_function_is_refused():
    answer, = probe.answers({"op": "stateSpace", "tf": probe.tf([1, 0, 0], [1, 1])})
    assert answer["error"] == "An improper transfer function has no state-space model."


def test_series_and_feedback_examples():
    series, closed = probe.run(
        {"op": "ssSeries", "first": probe.tf([1], [1, 1]), "second": probe.tf([2], [1, 3])},
        {"op": "ssFeedback", "forward": probe.tf([1], [1, 1]), "back": probe.tf([1], [1])})
    A, B, C, D = matrices(series)
    np.testing.assert_array_equal(A, [[-3, 1], [0, -1]])
    np.testing.assert_array_equal(B, [[0], [1]])
    np.testing.assert_array_equal(C, [[2, 0]])
    np.testing.assert_array_equal(D, [[0]])
    assert [m.tolist() for m in matrices(closed)] == [[[-2]], [[1]], [[1]], [[0]]]


def test_singular_feedback_is_refused():
    answer, = probe.answers({"op": "ssFeedback", "forward": probe.tf([1], [1]), "back": probe.tf([-1], [1])})
    assert answer["error"] == ("Matrix is not invertible. Therefore cannot compute aggregate state space "
                               "for feedback connection.")


def test_random_feedback_matches_the_closed_loop_function():
    rng = np.random.default_rng(22)
    pairs = [(random_proper_tf(rng, int(rng.integers(1, 4))), random_proper_tf(rng, int(rng.integers(1, 4))))
             for _ in range(20)]
    results = probe.run(*[{"op": "ssFeedback", "forward": probe.tf(*g1), "back": probe.tf(*g2)}
                          for g1, g2 in pairs])
    for ((n1, d1), (n2, d2)), model in zip(pairs, results):
        num, den = signal.ss2tf(*matrices(model))
        ref_num = np.polymul(n1, d2)
        ref_den = np.polyadd(np.polymul(d1, d2), np.polymul(n1, n2))
        lead = ref_den[0]
        size = len(den)
        np.testing.assert_allclose(den, ref_den / lead, rtol=1e-9, atol=1e-9)
        padded = np.concatenate([np.zeros(size - len(ref_num)), ref_num / lead])
        np.testing.assert_allclose(num[0], padded, rtol=1e-9, atol=1e-9)


def test_fewer_than_two_points_warn_once():
    for points in (0, 1):
        answer, = probe.answers({"op": "stepResponse", "tf": probe.tf([1], [1, 1]), "points": points,
                                 "start": 0, "end": 1})
        assert answer["result"] == []
        assert answer["log"] == [[3, "At least two time points needed to integrate state space.."]]


def test_step_of_fourth_order_system_matches_scipy():
    rng = np.random.default_rng(23)
    for _ in range(5):
        den = np.poly(-rng.uniform(0.5, 2, 4))
        num = rng.standard_normal(3)
        result, = probe.run({"op": "stepResponse", "tf": probe.tf(num, den), "points": 250, "start": 0, "end": 10})
        t, y = np.array(result).T
        np.testing.assert_array_equal(t, np.arange(250) * (10 / 249))
        _, reference = signal.step((num, den), T=t)
        np.testing.assert_allclose(y, reference, atol=1e-5)


@pytest.mark.parametrize("num,den", [([1, 2], [1, 1]), ([3], [1]), ([2, 1, 3], [1, 2, 5])])
def test_feed_through_follows_scipy(num, den):
    result, = probe.run({"op": "stepResponse", "tf": probe.tf(num, den), "points": 101, "start": 0, "end": 5})
    t, y = np.array(result).T
    _, reference = signal.step((num, den), T=t)
    np.testing.assert_allclose(y, reference, atol=1e-5)


def test_given_times_equal_the_uniform_grid():
    tf = probe.tf([1, 3], [1, 2, 5, 1])
    uniform, = probe.run({"op": "stepResponse", "tf": tf, "points": 101, "start": 0.5, "end": 3})
    times = [t for t, _ in uniform]
    given, = probe.run({"op": "stepResponseAt", "tf": tf, "times": times})
    np.testing.assert_allclose(np.array(given), np.array(uniform), rtol=1e-12, atol=1e-15)


def quadratic(weights, center):
    weights, center = np.array(weights, float), np.array(center, float)
    return lambda x: (x - center) @ weights @ (x - center)


@pytest.mark.parametrize("weights,center,start", [
    ([[2, 0.5], [0.5, 1]], [1.5, -2], [1, 1]),
    ([[4, 1, 0, 0], [1, 3, 0.5, 0], [0, 0.5, 2, 0.2], [0, 0, 0.2, 1]], [1, -1, 2, 0.5], [0.5, 0.5, 0.5, 0.5]),
])
def test_simplex_finds_the_minimum_of_convex_quadratics(weights, center, start):
    from scipy.optimize import minimize
    result, = probe.run({"op": "nelderMead", "weights": weights, "center": center, "start": start})
    reference = minimize(quadratic(weights, center), start, method="Nelder-Mead",
                         options={"xatol": 1e-12, "fatol": 1e-14, "maxiter": 100000, "maxfev": 100000})
    np.testing.assert_allclose(result["x"], reference.x, rtol=1e-6)
    np.testing.assert_allclose(result["x"], center, rtol=1e-6)


def closed_loop(num, den):
    """T = G / (1 + G) of the open loop G = num / den."""
    return num, np.polyadd(den, num)


def pade_delay(order, delay):
    result, = probe.run({"op": "pade", "n": order, "T": delay})
    return probe.numbers(result["num"]), probe.numbers(result["den"])


def loops():
    """(name, closed-loop num, den, points, end, whether one Rosenbrock step
    per spacing misses by more than 1e-6): modes far faster than the grid
    spacing and a high-order delay model among them."""
    pade_num, pade_den = pade_delay(10, 1.0)
    return [
        ("first order", *closed_loop([1.0], [1.0, 0.0]), 101, 10.0, False),
        ("lightly damped pair", [1.0], [1.0, 0.2, 1.0], 201, 20.0, False),
        ("pole at 1000 rad/s, grid of 50 ms", *closed_loop([1000.0], np.polymul([1.0, 1.0], [1.0, 1000.0])),
         201, 10.0, True),
        ("PI loop with 1 s Pade delay of order 10",
         *closed_loop(np.polymul(pade_num, [0.4, 0.2]), np.polymul(pade_den, [1.0, 1.0, 0.0])), 301, 30.0, True),
        ("1 s Pade delay of order 10 alone", pade_num, pade_den, 101, 5.0, True),
    ]


@pytest.mark.parametrize("name,num,den,points,end,rosenbrock_misses", loops())
def test_loop_steps_match_scipy_where_a_fixed_rosenbrock_step_does_not(name, num, den, points, end,
                                                                       rosenbrock_misses):
    # The Rosenbrock column is the fixed-step stiff integrator, one step per
    # grid spacing; the exact steps must match scipy within 1e-6 in every row.
    tf = probe.tf(num, den)
    exact, rosenbrock = probe.run(
        {"op": "stepResponse", "tf": tf, "points": points, "start": 0, "end": end},
        {"op": "rosenbrockStepResponse", "tf": tf, "points": points, "start": 0, "end": end})
    t, y = np.array(exact).T
    _, reference = signal.step((num, den), T=t)
    exact_error = np.abs(y - reference).max()
    rosenbrock_error = np.abs(np.array(rosenbrock)[:, 1] - reference).max()
    print("%-42s exact %.1e  rosenbrock4 %.1e" % (name, exact_error, rosenbrock_error))
    assert exact_error < 1e-6
    assert (rosenbrock_error > 1e-6) == rosenbrock_misses
