"""Advise from Python ("calculate"): the PID rate and demodulator bandwidth
it chooses, coefficients as the model's optimiser finds them, progress and
a single publication, PLL mode on a Tarvo, the device type read once and
read anew for another device, and a set that interrupts it."""

import math

import pytest

import qvConversionTest as qc

from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import (GET, make_module, probe, quiet_for, requests, server_for, start_simulator, value,
                         wait_until)


@pytest.fixture
def debug_log():
    """The log lines from debug level on."""
    recorder = qc.LogRecorder(2)
    yield recorder
    recorder.stop()


def calculate(module, limit=30.0):
    """Sets calculate and waits until the module set it back; what was read
    meanwhile."""
    module.read(flat=True)
    module.set("calculate", 1)
    seen = {}

    def done():
        seen.update(module.read(flat=True))
        return module.getInt("calculate") == 0

    wait_until(done, limit, "calculate 0")
    seen.update(module.read(flat=True))
    return seen


@pytest.mark.parametrize("targetbw, rate", [(10000.0, 14062500.0), (100.0, 1757812.5), (10.0, 14062500 / 128)])
def test_calculate_sets_rate_demodulator_and_coefficients_and_publishes_once(targetbw, rate):
    with start_simulator() as sim:
        server = server_for(sim)
        _, module = make_module(sim, server, auto=0, pid__targetbw=targetbw)
        seen = calculate(module)
        assert module.getDouble("pid/rate") == rate
        # Order 4: the 3 dB factor 0.434979442046082 at five times the target.
        tc = 0.434979442046082 / (2 * math.pi * min(5 * targetbw, 1e6))
        assert module.getDouble("demod/timeconstant") == pytest.approx(tc, rel=1e-14)
        (want,) = probe({"op": "advise", "type": "PellasLI",
                         "settings": {"inputSignal": 0, "outputSignal": 0, "targetBw": targetbw, "rate": rate,
                                      "demodTimeConstant": module.getDouble("demod/timeconstant")}})
        assert [module.getDouble("pid/p"), module.getDouble("pid/i")] == want["x"]
        assert module.progress()[0] == 1.0 and value(seen, "/progress") == 1.0
        assert len(value(seen, "/bode")["grid"]) == 500
        assert "/bode" not in quiet_for(module)


@pytest.mark.parametrize("targetbw", [100.0, 20000.0])
def test_pll_mode_on_a_tarvo_keeps_its_rate_and_snaps_to_the_pll_grid(targetbw):
    with start_simulator("dev8:TarvoPLL") as sim:
        server = server_for(sim)
        session, module = make_module(sim, server, auto=0, pid__type="pll", pid__targetbw=targetbw)
        calculate(module)
        assert module.getDouble("pid/rate") == 1842105.2631578948
        p, i = module.getDouble("pid/p"), module.getDouble("pid/i")
        assert p == round(920.35 * p) / 920.35 or p == round(920.35 * p / 256) * 256 / 920.35
        assert i == round(1.02322 * i) / 1.02322 or i == round(1.02322 * i * 65536) / 67057.74592
        calculate(module)
        assert len(requests(sim, session, GET, "/dev8/features/devtype")) == 1


def test_another_device_or_unit_is_of_its_own_family():
    with start_simulator("dev8:PellasLI,dev2:OndraLI") as sim:
        sim.add_device(serial="dev3", devtype="TarvoLI")
        server = server_for(sim)
        session, module = make_module(sim, server, auto=0)
        calculate(module)
        assert module.getDouble("pid/rate") == 14062500
        module.set("device", "dev2")
        calculate(module)
        assert module.getDouble("pid/rate") == 2142857.1428571427
        # A Tarvo's PID runs at its own rate, its PLL at the PLL's.
        module.set([("device", "dev3"), ("pid/targetbw", 1.0)])
        calculate(module)
        assert module.getDouble("pid/rate") == 426000 / 32
        module.set([("pid/type", "pll"), ("pid/targetbw", 10000.0)])
        calculate(module)
        assert module.getDouble("pid/rate") == 1842105.2631578948


def test_a_set_during_advise_interrupts_it(debug_log):
    with start_simulator() as sim:
        # Four coefficients of a slow loop: long enough to be interrupted.
        server = server_for(sim)
        _, module = make_module(sim, server, auto=0, pid__mode=15, dut__source=2, demod__order=8)
        module.read(flat=True)
        module.set("calculate", 1)
        wait_until(lambda: module.progress()[0] >= 0.05, what="advise under way")
        assert module.getInt("calculate") == 1
        module.set("display/timestop", 5.0)
        wait_until(lambda: module.getInt("calculate") == 0, what="calculate 0")
        assert "PID Advisor: calculation interrupted" in [m for s, m in debug_log.records()]
        changes = quiet_for(module)
        assert "/bode" not in changes and "/bode" not in module.read(flat=True)
        assert module.getDouble("bw") == 0
