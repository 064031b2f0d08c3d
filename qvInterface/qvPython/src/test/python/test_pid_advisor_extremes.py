"""The PID advisor on gains near the ends of the f64 range: the loop's
polynomials reach the root finder with coefficients too far apart for any
root set (the companion matrix's balancing among them) or beyond the range,
and each calculation ends with the advisor's warning, never a hang."""

import pytest

from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import make_module, server_for, start_simulator, wait_until, warnings

INCOMPLETE = "PID Advisor: calculation was incomplete - no result produced. "


@pytest.fixture
def pellas():
    with start_simulator() as sim:
        yield sim, server_for(sim)


@pytest.mark.parametrize("values, error", [
    (dict(pid__p=7.864899161354124e307, dut__source=2),
     "A coefficient of the polynomial of degree 24 is not finite."),
    (dict(pid__p=1e60, dut__source=1),
     "The roots of the polynomial of degree 22 were not found to working accuracy."),
    (dict(dut__gain=1e200, dut__source=2),
     "A coefficient of the polynomial of degree 18 is not finite."),
], ids=["fuzzed coefficient as P", "P of 1e60", "DUT gain of 1e200"])
def test_extreme_gains_end_with_the_advisors_warning(pellas, log, values, error):
    sim, server = pellas
    _, module = make_module(sim, server, **values)
    wait_until(lambda: INCOMPLETE + error in warnings(log), what="the advisor's warning")
    assert module.getDouble("bw") == 0
