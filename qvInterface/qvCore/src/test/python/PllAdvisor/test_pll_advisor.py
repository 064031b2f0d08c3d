"""The PLL advisor's loop model and what its module publishes, against
numpy, through the test program qvPllAdvisorProbe; the module runs on the
simulator."""

import numpy as np
import pytest

import control_probe as probe
from qvsim.fixtures import simulator  # noqa: F401 (a fixture)

BASE_RATE = 14062500.0
# 3 dB below the static gain.
LEVEL_3DB = 10 ** (-3 / 20)
BODE_GRID = np.logspace(-1, np.log10(2e5), 250)


def run(*requests):
    return probe.run(*requests, program="qvPllAdvisorProbe")


def model(order=1, rate_index=0, kp=1.0, ki=0.0, kd=0.0, demod_bandwidth=2e4, grid=None):
    request = {"op": "model", "order": order, "rateIndex": rate_index, "kp": kp, "ki": ki, "kd": kd,
               "demodBandwidth": demod_bandwidth}
    if grid is not None:
        request["grid"] = list(grid)
    return run(request)[0]


def z_of(frequencies, record):
    return np.exp(2j * np.pi * np.asarray(frequencies, dtype=float) * record["sampleTime"])


def evaluate(record, frequencies):
    """numpy's value of a record: the ratio of the two polynomials."""
    z = z_of(frequencies, record)
    return np.polyval(probe.numbers(record["num"]), z) / np.polyval(probe.numbers(record["den"]), z)


def open_loop(m, order, frequencies):
    """L as the product of its blocks, each evaluated by numpy."""
    return (evaluate(m["nco"], frequencies) * evaluate(m["delay"], frequencies)
            * evaluate(m["filterStage"], frequencies) ** order * evaluate(m["controller"], frequencies))


@pytest.mark.parametrize("rate_index, sample_rate, delay", [(0, 14062500, 27), (3, 1757812.5, 6),
                                                            (7, 109863.28125, 3)])
def test_rate_index_sets_sample_rate_and_delay(rate_index, sample_rate, delay):
    m = model(rate_index=rate_index)
    assert m["sampleRate"] == sample_rate
    assert m["delay"]["num"] == [0.0] * delay + [1.0]
    assert m["delay"]["den"] == [1.0] + [0.0] * delay
    for name in ("delay", "filterStage", "filter", "controller", "nco", "openLoop", "closedLoop"):
        assert m[name]["sampleTime"] == 1 / sample_rate


def test_order_three_filter_is_the_stage_cubed():
    m = model(order=3, rate_index=2, demod_bandwidth=5000)
    g = m["filterStage"]["num"][0]
    c = -m["filterStage"]["den"][1]
    assert m["filterStage"]["num"][1] == 0
    np.testing.assert_allclose(m["filter"]["num"], [(1 - c) ** 3, 0, 0, 0], rtol=1e-14)
    np.testing.assert_allclose(m["filter"]["num"][0], g ** 3, rtol=1e-14)
    np.testing.assert_allclose(m["filter"]["den"], np.poly([c, c, c]), rtol=1e-14)


@pytest.mark.parametrize("order, rate_index, kp, ki, kd, bandwidth", [
    (1, 0, -180.0, 0.0, 0.0, 2e4),
    (1, 2, 2e4, 0.18, 0.0, 17367.758484),
    (8, 7, 157.0, 0.006, 0.0, 232.4),
    (4, 0, 1.0, 0.3, 2e-5, 2e4),
    (0, 5, 3.0, 0.0, 1e-4, 1e3),
])
def test_closed_loop_record_matches_polyval_ratios(order, rate_index, kp, ki, kd, bandwidth):
    m = model(order, rate_index, kp, ki, kd, bandwidth, grid=BODE_GRID)
    np.testing.assert_allclose(probe.complex_array(m["closedLoopResponse"]), evaluate(m["closedLoop"], BODE_GRID),
                               rtol=1e-9)
    np.testing.assert_allclose(probe.numbers(m["openLoopMagnitudes"]), np.abs(open_loop(m, order, BODE_GRID)),
                               rtol=1e-9)


def test_closed_loop_record_agrees_with_its_blocks_where_it_is_well_conditioned():
    # Order 1 at the base rate: the multiplied-out polynomials keep their
    # digits; at high orders they do not, which is why the Bode curve is
    # taken from the blocks.
    m = model(1, 0, -180.0, 0.0, 0.0, 2e4)
    L = open_loop(m, 1, BODE_GRID)
    np.testing.assert_allclose(evaluate(m["closedLoop"], BODE_GRID), L / (1 + L), rtol=1e-8)
    np.testing.assert_allclose(evaluate(m["openLoop"], BODE_GRID[100:]), L[100:], rtol=1e-8)


def published(port, settings=()):
    return run({"op": "advisor", "port": port, "settings": [list(s) for s in settings]})[0]


def check_publication(result):
    """Bode curve, PLL bandwidth, phase margin and the flags against numpy's
    evaluation of the loop the published coefficients make."""
    p = result["params"]
    assert p["calculate"] == 0
    assert result["progress"] == 0
    rate_index = int(round(np.log2(BASE_RATE / p["rate"])))
    assert p["rate"] == BASE_RATE / 2 ** rate_index
    order = p["order"]
    m = model(order, rate_index, kp=p["p"] * -180, ki=p["i"] * -180 * 7.111111111111111e-8,
              kd=p["d"] * -180 * BASE_RATE, demod_bandwidth=p["demodbw"])

    bode = result["bode"]
    assert (bode["type"], bode["flags"]) == (0, 0)
    grid = probe.numbers(bode["grid"])
    assert len(grid) == 250 and grid[0] == pytest.approx(0.1, rel=1e-15)
    np.testing.assert_allclose(grid, BODE_GRID, rtol=1e-12)
    response = probe.numbers(bode["x"]) + 1j * probe.numbers(bode["y"])
    L = open_loop(m, order, grid)
    np.testing.assert_allclose(response, L / (1 + L), rtol=1e-9)

    def closed(f):
        L = open_loop(m, order, [f])[0]
        return abs(L / (1 + L))

    bandwidth = p["pllbw"]
    assert closed(bandwidth) < LEVEL_3DB <= closed(bandwidth - 1e-4)

    crossover = p["pmfreq"]
    assert abs(open_loop(m, order, [crossover])[0]) < 1 <= abs(open_loop(m, order, [crossover - 1e-4])[0])
    phase = np.degrees(np.angle(open_loop(m, order, [crossover])[0]))
    assert -180 <= p["pm"] < 180
    assert p["pm"] == pytest.approx((180 + phase + 180) % 360 - 180, abs=1e-3)
    assert p["stable"] == int(p["pm"] >= 60)
    assert p["targetfail"] == int(p["targetbw"] > p["pllbw"])
    return p


def test_execute_with_defaults_publishes_the_response_of_the_defaults(simulator):
    p = check_publication(published(simulator.port))
    assert (p["p"], p["i"], p["d"], p["order"], p["demodbw"]) == (1.0, 0.0, 0.0, 1, 2e4)
    assert p["rate"] == BASE_RATE


@pytest.mark.parametrize("order", range(1, 9))
def test_search_publishes_a_consistent_loop(simulator, order):
    result = published(simulator.port, [("order", order), ("targetbw", 1e4), ("calculate", 1)])
    p = check_publication(result)
    assert p["order"] == order
    assert p["pllbw"] >= 1e4
    assert p["stable"] == 1
    # The loop integrates: at 0.1 Hz the closed loop passes the phase through.
    bode = result["bode"]
    assert abs(complex(probe.number(bode["x"][0]), probe.number(bode["y"][0])) - 1) < 1e-6
