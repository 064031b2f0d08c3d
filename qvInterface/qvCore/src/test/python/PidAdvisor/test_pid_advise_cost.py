"""The cost that advise minimises, against scipy: the mean distance between
the reference and scipy.signal.step of the same closed loop on the same
grid, and advise's result as a minimum of that cost."""

import warnings

import numpy as np
import pytest
from scipy import signal

import control_probe as probe

# The module's choices for the default target: order-4 demodulator at 50 kHz, the full Pellas rate.
ADVISED = {"rate": 14062500.0, "demodTimeConstant": 0.434979442046082 / (2 * np.pi * 50000), "inputSignal": 0}


def run(*requests):
    return probe.run(*requests, program="qvPidAdvisorProbe")


def scipy_cost(answer):
    loop = answer["closedLoop"]
    times = np.linspace(answer["startTime"], answer["endTime"], answer["pointCount"])
    with warnings.catch_warnings():
        # The loops' numerators have leading coefficients near zero.
        warnings.simplefilter("ignore", signal.BadCoefficients)
        _, y = signal.step((probe.numbers(loop["num"]), probe.numbers(loop["den"])), T=times)
    return np.mean(np.abs(probe.numbers(answer["reference"]) - y))


@pytest.mark.parametrize("settings, x", [
    ({}, [1.0, 100000.0]),
    ({"dutSource": 2}, [0.5, 20000.0]),
    ({"dutSource": 4, "mode": 7}, [0.01, 50.0, 1e-7]),
    ({"dutSource": 1, "dutBw": 500, "targetBw": 1e5}, [2.0, 3000.0]),
])
def test_the_cost_is_the_mean_distance_of_the_step_response_from_the_reference(settings, x):
    (answer,) = run({"op": "tuner", "type": "PellasLI", "settings": dict(ADVISED, **settings), "x": x})
    assert answer["cost"] == pytest.approx(scipy_cost(answer), rel=1e-9)


def test_advise_ends_in_a_minimum_of_the_cost():
    (advised,) = run({"op": "advise", "type": "PellasLI", "settings": ADVISED})
    x = np.array(advised["x"])
    trials = [x] + [x * (1 + d * np.eye(len(x))[k]) for k in range(len(x)) for d in (-0.01, 0.01)]
    answers = run(*[{"op": "tuner", "type": "PellasLI", "settings": ADVISED, "x": list(t)} for t in trials])
    costs = [scipy_cost(a) for a in answers]
    assert costs[0] == min(costs)
    assert advised["evaluations"] > 100
