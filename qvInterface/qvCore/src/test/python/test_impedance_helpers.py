"""The impedance compensation helpers through qvImpedanceProbe: the moving
average against numpy, the bandwidth index and the validation of measured
traces."""

import numpy as np
import pytest

from impedance_probe import DEBUG, ERROR, STATUS, WARNING, answers, complex_array, pairs

MULTIPLE = "During bandwidth computation: found multiple points at which signal drops below compare Value."


def filtered(x, y=()):
    (answer,) = answers({"op": "filter", "x": pairs(x), "y": pairs(y)})
    return complex_array(answer["result"]), answer["log"]


def test_five_points():
    x = np.array([1 - 1j, 2 + 4j, 6, -3 + 2j, 10 + 5j])
    y, log = filtered(x)
    expected = [x[0], x[:3].mean(), x.mean(), x[2:].mean(), x[4]]
    np.testing.assert_allclose(y, expected, rtol=1e-14)
    assert log == []


def test_interior_is_numpy_convolution():
    rng = np.random.default_rng(55)
    x = rng.normal(size=1500) + 1j * rng.normal(size=1500)
    y, _ = filtered(x)
    np.testing.assert_allclose(y[2:-2], np.convolve(x, np.ones(5) / 5, "valid"), rtol=1e-12)
    assert y[0] == x[0] and y[-1] == x[-1]
    np.testing.assert_allclose(y[1], x[:3].mean(), rtol=1e-12)
    np.testing.assert_allclose(y[-2], x[-3:].mean(), rtol=1e-12)


def test_short_input_and_resized_output():
    x = np.array([1, 2, 3, 4], dtype=complex)
    y, log = filtered(x)
    np.testing.assert_array_equal(y, x)
    assert log == [[ERROR, "Filter.hpp: Vector x is smaller than the order of Moving Average Filter."]]
    y, log = filtered(np.ones(6), np.zeros(2))
    np.testing.assert_array_equal(y, np.ones(6))
    assert log == [[WARNING, "Filter.hpp: y.size != x.size. Will resize y to x.size."]]


@pytest.mark.parametrize("avg, orig, warn, expected, logged", [
    ([5, 4, 3, 1, 0.5], None, True, [True, 2], False),
    ([5, 4, 3], None, True, [True, -1], False),
    ([1, 0.5, 0.1], None, True, [False, -1], False),
    ([1, 3, 4], None, False, [False, 2], False),
    ([1, 3, 4], [1, 3, 4], True, [False, 2], True),
    ([5, 1, 4, 0.5], None, False, [False, 2], False),
    ([5, 1, 4, 0.5], [9, 4.5, 9, 9], True, [False, 0], True),
])
def test_bandwidth_index(avg, orig, warn, expected, logged):
    (answer,) = answers({"op": "computeIndex", "avg": avg, "orig": orig or avg, "compare": 2.0,
                         "warnMultiple": warn})
    assert answer["result"] == expected
    assert ([DEBUG, MULTIPLE] in answer["log"]) == logged


def test_bandwidth_index_of_unequal_lengths():
    (answer,) = answers({"op": "computeIndex", "avg": [5, 1], "orig": [5], "compare": 2.0, "warnMultiple": True})
    assert answer["result"] == [False, -1]
    assert answer["log"] == [[WARNING, "ComputeBandwidth::computeIndex needs avgVals and origVals of same size."]]


def parallel_rc(r, c, f):
    return 1 / (1 / r + 2j * np.pi * np.asarray(f, dtype=float) * c)


def validation(mode, step, target, grid, z, flags=None, two_terminal=False, validate=True):
    z = np.asarray(z, dtype=complex) * np.ones(len(grid))
    (answer,) = answers({"op": "validateTrace", "mode": mode, "step": step, "target": list(target),
                         "grid": list(grid), "realz": list(z.real), "imagz": list(z.imag),
                         "flags": flags or [0] * len(grid), "twoTerminal": two_terminal, "validate": validate,
                         "currentRange": 1e-3, "voltageRange": 1.0})
    return answer


SOL, SO, INTERNAL = 7, 3, 16
OPEN_GRID = [500, 1000, 5000, 10000, 50000]
TOLERANCE = "Measurement value out of tolerance. "


@pytest.mark.parametrize("mode, step, target, grid, z, two_terminal, error", [
    (SOL, 2, (1000, 6.57e-15), [1e3, 1e4, 1e6], 1000 - 0.04j, False, None),
    (SOL, 2, (1000, 6.57e-15), [1e3, 1e4, 1e6], 1060 - 0.04j, False, TOLERANCE),
    (SOL, 3, (500, 0), [1e3, 1e4], 540, False, TOLERANCE + "Try to use a calibration resistor > 1k&#8486;."),
    (SOL, 0, (0, 0), [100, 1000], 10.6, False, "Too big measurement value during calibration."),
    (SOL, 0, (0, 0), [100, 1000], 10.4, False, None),
    (INTERNAL, 0, (0, 0), [100, 1000], 115, True, None),
    (SOL, 1, (1e18, 0), OPEN_GRID, parallel_rc(900e3, 5e-12, OPEN_GRID), False,
     "Too small measurement value during calibration."),
])
def test_validation_checks(mode, step, target, grid, z, two_terminal, error):
    answer = validation(mode, step, target, grid, z, two_terminal=two_terminal)
    assert answer.get("error") == error


def test_validation_message_and_log_line():
    answer = validation(SOL, 2, (1000, 6.57e-15), [1e3, 1e4, 1e6], 1000 - 0.04j)
    assert answer["result"]["messages"] == [[0, "Measurement Rp = 1.00 k&#8486;, (target 1 k&#8486;), Cp = NaN"]]
    assert [STATUS, "Measurement Rp = 1.00 kOhm, (target 1 kOhm), Cp = NaN"] in answer["log"]


@pytest.mark.parametrize("mode, capacitance, stored", [(SOL, 3e-12, 5), (6, 3e-12, 4), (SOL, 5e-12, SOL),
                                                       (SO, 3e-12, SO)])
def test_small_open_capacitance_drops_the_open(mode, capacitance, stored):
    answer = validation(mode, 1, (1e18, 0), OPEN_GRID, parallel_rc(1e9, capacitance, OPEN_GRID))
    assert "error" not in answer
    assert answer["result"]["storedMode"] == stored
    dropped = [1, "Will ignore Open of User Compensation as Cp = 3.000 pF is small."]
    assert (dropped in answer["result"]["messages"]) == (stored != mode)


def test_voltage_underflow_below_the_corner():
    flags = [0, 1 << 6, 0, 0, 0]
    answer = validation(SOL, 1, (1e18, 0), OPEN_GRID, parallel_rc(1e9, 5e-12, OPEN_GRID), flags=flags)
    assert answer["error"] == ("Detected a voltage underflow indicating an open terminal on the DUT.Often observed "
                               "if a 4T carrier is used for open calibration by mistake.")


def test_large_load_capacitance_is_left_alone():
    answer = validation(SOL, 2, (1000, 1e-11), [1e3, 1e4], 5)
    assert "error" not in answer
    assert answer["result"]["messages"] == [] and answer["log"] == []
