"""The PID advisor's bandwidth, phase margin and stability verdict on the
simulator against crossovers that brentq finds on the same loop evaluated
with numpy: loops of every device family and several DUT sources, the
loops of execute and the loop that calculate advises."""

import math

import numpy as np
import pytest
from scipy.optimize import brentq

from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import complex_numbers, make_module, probe, server_for, start_simulator, value, wait_published
from test_pid_advisor_calculate import calculate

# rad/s, 14 decades from 1e-4 Hz: fine enough to bracket every crossing.
OMEGA = 2 * np.pi * np.logspace(-4, 10, 40000)
THREE_DB = 0.7079457843841379


def response(tf, s):
    return np.polyval(tf["num"], s) / np.polyval(tf["den"], s) * np.exp(-s * tf["delay"])


def crossings(f, omega=OMEGA):
    """Every frequency of the grid omega where f changes sign, refined by
    brentq."""
    v = f(omega)
    found = np.nonzero(np.sign(v[:-1]) != np.sign(v[1:]))[0]
    return [brentq(f, omega[k], omega[k + 1], rtol=1e-14) for k in found]


def oracle(open_loop, dut_source, omega=OMEGA):
    """Bandwidth in Hz, phase margin and its frequency in Hz, stability, as
    the advisor defines them, from the open loop alone."""
    def L(w):
        return response(open_loop, 1j * w)

    def closed(w):
        return L(w) / (1 + L(w))

    # The static gain, 1 for a loop with an integrator.
    static = abs(closed(omega[0] / 1e6))
    bw = crossings(lambda w: np.log(abs(closed(w)) / (THREE_DB * static)), omega)
    margins = []
    for w in crossings(lambda w: np.log(abs(L(w))), omega):
        pm = math.degrees(np.angle(L(w))) + 180
        margins.append((pm - 360 if pm > 180 else pm, w / (2 * math.pi)))
    pm, pmfreq = min(margins, key=lambda m: abs(m[0])) if margins else (math.inf, math.nan)
    required = 45 if dut_source == 4 else 60
    stable = all(m >= 0 for m, _ in margins) and pm >= required
    return (min(bw) / (2 * math.pi) if bw else math.inf), pm, pmfreq, stable


# Device, module settings (a double underscore for a slash) and the model
# settings the module then simulates; the simulator's PIDs read demodulator
# 0 and drive output 0, its PLL reads input 3.
CASES = {
    "pellas lowpass": ("dev8:PellasLI", "PellasLI",
                       dict(dut__source=1, dut__bw=500.0, pid__p=0.5, pid__i=1000.0), dict(inputSignal=0)),
    "tarvo pll": ("dev8:TarvoPLL", "TarvoPLL",
                  dict(pid__type="pll", dut__source=4, pid__p=13.825175205085023, pid__i=246.28134711987647,
                       pid__rate=1842105.2631578948, demod__timeconstant=1.3845825668997713e-05,
                       pid__targetbw=1000.0), dict(inputSignal=3)),
    "pellas second order": ("dev8:PellasLI", "PellasLI", dict(dut__source=2, pid__p=2.0, pid__i=5000.0),
                            dict(inputSignal=0)),
    "pellas resonator": ("dev8:PellasLI", "PellasLI", dict(dut__source=3, pid__p=0.1, pid__i=200.0),
                         dict(inputSignal=0)),
    "ondra lowpass": ("dev8:OndraLI", "OndraLI", dict(dut__source=1, dut__bw=2000.0, pid__p=1.0, pid__i=3000.0),
                      dict(inputSignal=0)),
    "ondra source 5": ("dev8:OndraLI", "OndraLI", dict(dut__source=5, pid__p=0.3, pid__i=100.0),
                       dict(inputSignal=0)),
    "tarvo pid": ("dev8:TarvoIA", "TarvoIA", dict(dut__source=1, dut__bw=300.0, pid__p=0.5, pid__i=300.0),
                  dict(inputSignal=0)),
}

MODEL_NAMES = {"dut__source": "dutSource", "dut__bw": "dutBw", "pid__p": "p", "pid__i": "i", "pid__rate": "rate",
               "demod__timeconstant": "demodTimeConstant", "pid__targetbw": "targetBw", "dut__damping": "dutDamping",
               "dut__delay": "dutDelay"}


def model_settings(module, extra):
    """The settings of the module's loop as the model probe takes them."""
    settings = {name: module.getDouble(key.replace("__", "/")) for key, name in MODEL_NAMES.items()}
    settings["dutSource"] = module.getInt("dut/source")
    settings.update(extra, outputSignal=0)
    return settings


def check_published(module, devtype, extra, seen, omega=OMEGA):
    (want,) = probe({"op": "response", "type": devtype, "settings": model_settings(module, extra)})
    # The loop the oracle judges is the loop the module published.
    bode = value(seen, "/bode")
    np.testing.assert_allclose(bode["x"] + 1j * bode["y"], complex_numbers(want["freqResponse"]), rtol=1e-12)
    bw, pm, pmfreq, stable = oracle(want["openLoop"], module.getInt("dut/source"), omega)
    assert module.getDouble("bw") == pytest.approx(bw, rel=1e-4)
    assert module.getDouble("pm") == pytest.approx(pm, rel=1e-4)
    if math.isnan(pmfreq):
        assert math.isnan(module.getDouble("pmfreq"))
    else:
        assert module.getDouble("pmfreq") == pytest.approx(pmfreq, rel=1e-4)
    assert module.getInt("stable") == stable
    return bw, stable, want


@pytest.mark.parametrize("case", list(CASES))
def test_execute_publishes_the_crossovers_of_its_loop(case):
    devices, devtype, values, extra = CASES[case]
    with start_simulator(devices) as sim:
        server = server_for(sim)
        _, module = make_module(sim, server, **values)
        bw, stable, _ = check_published(module, devtype, extra, wait_published(module))
        if case == "pellas lowpass":
            assert stable
        assert math.isfinite(bw)


@pytest.mark.parametrize("case, targetbw", [("pellas lowpass", 1000.0), ("tarvo pll", 1000.0)])
def test_calculate_publishes_the_verdict_of_the_advised_loop(case, targetbw):
    devices, devtype, values, extra = CASES[case]
    with start_simulator(devices) as sim:
        server = server_for(sim)
        _, module = make_module(sim, server, auto=0, **dict(values, pid__targetbw=targetbw))
        seen = calculate(module)
        check_published(module, devtype, extra, seen)


# A plant of time constants 1.3e3 and 8.7e3 s (poles near 1e-4 rad/s): the
# second-order low-pass of 3e-5 Hz with damping 1.5, with a delay of 2000 s
# for the unstable case. Its crossovers lie far below the grid above.
SLOW_OMEGA = 2 * np.pi * np.logspace(-9, 4, 40000)
SLOW = dict(dut__source=2, dut__bw=3e-5, dut__damping=1.5)


@pytest.mark.parametrize("values", [dict(pid__p=0.01, pid__i=1e-5),
                                    dict(pid__p=10.0, pid__i=0.01, dut__delay=2000.0)], ids=["stable", "unstable"])
def test_slow_poles_publish_the_crossovers_and_stability_of_their_loop(values):
    with start_simulator("dev8:PellasLI") as sim:
        server = server_for(sim)
        _, module = make_module(sim, server, **SLOW, **values)
        _, stable, want = check_published(module, "PellasLI", dict(inputSignal=0), wait_published(module), SLOW_OMEGA)
        poles = np.roots(want["closedLoop"]["den"])
        assert stable == bool(np.all(poles.real < 0))
