"""The forward and backward waves of the precompensation advisor against
oracles: every model against scipy.signal.lfilter of its coefficients, the
FIR forward against lfilter of its taps, the exponential, high-pass and
bounce forward stages against numpy re-derivations of their block rules
(also for a wave whose length is not a multiple of 8), the order of the
stages in both directions and the backward wave's independence of the
forward one."""

import numpy as np
import pytest
import scipy.signal

import qvPython
from precomp_helpers import vector, wave
from precomp_oracle import (FS, bounce_forward, exponential_coefficients, exponential_forward, fir_taps,
                            highpass_forward)
from qvsim.process import SimulatorProcess

ALPHA, BETA = 12708 / 2 ** 25, 11920 / 2 ** 17
RTOL = 1e-12
FIR = [0.9, 0.06, -0.03, 0.02, 0.01, -0.01, 0.004, 0.002, 0.001, -0.0005]


@pytest.fixture(scope="module")
def server():
    with SimulatorProcess() as sim:
        yield qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def advisor(server):
    return server.precompensationAdvisor()


def noise_wave(advisor, samples):
    """A random test wave of `samples` values, as the initial wave."""
    values = np.random.default_rng(samples).normal(size=samples)
    advisor.set([("wave/input/inputvector", values), ("wave/input/source", 3)])
    return values


def exponential_model(alpha, beta):
    return [1, -(1 - alpha)], [beta * alpha + 1 - beta, -(1 - beta) * (1 - alpha)]


def x_of(advisor, name):
    return wave(advisor, name)[1]


def close(got, expected):
    np.testing.assert_allclose(got, expected, rtol=RTOL, atol=1e-15)


def test_exponential_backward_is_its_model_and_forward_its_block_rule(advisor):
    advisor.set([("exponentials/0/amplitude", 0.1), ("exponentials/0/enable", 1)])
    assert exponential_coefficients(1e-6, 0.1) == (ALPHA, BETA)
    x = x_of(advisor, "initialwave")
    close(x_of(advisor, "backwardwave"), scipy.signal.lfilter(*exponential_model(ALPHA, BETA), x))
    tau, amplitude = advisor.getDouble("exponentials/0/timeconstant"), advisor.getDouble("exponentials/0/amplitude")
    close(x_of(advisor, "forwardwave"), exponential_forward(x, tau, amplitude))


@pytest.mark.parametrize("samples", [1003, 1024])
@pytest.mark.parametrize("tau, amplitude", [(2e-8, 0.3), (3e-8, -0.2), (5e-7, 0.02)])
def test_exponential_forward_on_noise(advisor, samples, tau, amplitude):
    x = noise_wave(advisor, samples)
    advisor.set([("exponentials/5/timeconstant", tau), ("exponentials/5/amplitude", amplitude),
                 ("exponentials/5/enable", 1)])
    tau, amplitude = advisor.getDouble("exponentials/5/timeconstant"), advisor.getDouble("exponentials/5/amplitude")
    close(x_of(advisor, "forwardwave"), exponential_forward(x, tau, amplitude))


@pytest.mark.parametrize("samples", [1003, 1500])
def test_highpass_in_both_directions(advisor, samples):
    x = noise_wave(advisor, samples)
    advisor.set([("highpass/0/timeconstant", 2e-7), ("highpass/0/enable", 1)])
    tau = advisor.getDouble("highpass/0/timeconstant")
    close(x_of(advisor, "forwardwave"), highpass_forward(x, tau))
    scale = 2 * tau * FS
    close(x_of(advisor, "backwardwave"),
          scipy.signal.lfilter([1, -1], [(scale + 1) / scale, -(scale - 1) / scale], x))


@pytest.mark.parametrize("delay, amplitude", [(1e-8, -0.3), (248 / FS, 0.6), (1.0, 0.2)])
def test_bounce_in_both_directions(advisor, delay, amplitude):
    x = noise_wave(advisor, 1003)
    advisor.set([("bounces/0/delay", delay), ("bounces/0/amplitude", amplitude), ("bounces/0/enable", 1)])
    lag = round(advisor.getDouble("bounces/0/delay") * FS)
    assert lag == min(248, round(delay * FS))
    close(x_of(advisor, "forwardwave"), bounce_forward(x, lag / FS, amplitude))
    a = np.zeros(lag + 1)
    a[0], a[lag] = 1.0, amplitude
    close(x_of(advisor, "backwardwave"), scipy.signal.lfilter([1.0], a, x))


def test_a_bounce_without_delay_scales_the_waves(advisor):
    advisor.set([("bounces/0/delay", 0.0), ("bounces/0/amplitude", 0.25), ("bounces/0/enable", 1)])
    x = x_of(advisor, "initialwave")
    close(x_of(advisor, "forwardwave"), x * 1.25)
    close(x_of(advisor, "backwardwave"), x / 1.25)


@pytest.mark.parametrize("coefficients", [FIR, [0.0, 0.5, 0.25], [1.0] + [0.01] * 39])
def test_fir_forward_is_its_taps_and_backward_their_inverse(advisor, coefficients):
    x = noise_wave(advisor, 1003)
    advisor.set([("fir/coefficients", np.array(coefficients)), ("fir/enable", 1)])
    taps = fir_taps(vector(advisor, "fir/coefficients").tolist())
    assert len(taps) == 72
    close(x_of(advisor, "forwardwave"), scipy.signal.lfilter(taps, [1.0], x))
    # A first tap of 0 acts as 1: the recursion is not normalised.
    a = taps if taps[0] != 0 else np.concatenate([[1.0], taps[1:]])
    close(x_of(advisor, "backwardwave"), scipy.signal.lfilter([1.0], a, x))


def test_the_default_fir_and_a_zero_amplitude_leave_the_waves(advisor):
    advisor.set([("fir/enable", 1), ("exponentials/2/enable", 1), ("exponentials/2/timeconstant", 3e-8)])
    x = x_of(advisor, "initialwave")
    for name in ("forwardwave", "backwardwave"):
        assert np.array_equal(x_of(advisor, name), x), name


def test_every_stage_in_its_order(advisor):
    x = noise_wave(advisor, 1003)
    settings = [("exponentials/1/timeconstant", 4e-8), ("exponentials/1/amplitude", 0.1),
                ("exponentials/6/timeconstant", 2e-7), ("exponentials/6/amplitude", -0.05),
                ("highpass/0/timeconstant", 1e-6), ("bounces/0/delay", 2e-9), ("bounces/0/amplitude", -0.1),
                ("fir/coefficients", np.array(FIR))]
    advisor.set(settings + [(p, 1) for p in ("exponentials/1/enable", "exponentials/6/enable", "highpass/0/enable",
                                             "bounces/0/enable", "fir/enable")])
    get = advisor.getDouble
    exponentials = [(get("exponentials/%d/timeconstant" % n), get("exponentials/%d/amplitude" % n)) for n in (1, 6)]
    tau, delay = get("highpass/0/timeconstant"), get("bounces/0/delay")
    taps = fir_taps(vector(advisor, "fir/coefficients").tolist())

    y = bounce_forward(highpass_forward(x, tau), delay, -0.1)
    for t, a in exponentials:
        y = exponential_forward(y, t, a)
    close(x_of(advisor, "forwardwave"), scipy.signal.lfilter(taps, [1.0], y))

    y = x
    for t, a in exponentials:
        y = scipy.signal.lfilter(*exponential_model(*exponential_coefficients(t, a)), y)
    scale = 2 * tau * FS
    y = scipy.signal.lfilter([1, -1], [(scale + 1) / scale, -(scale - 1) / scale], y)
    lag = round(delay * FS)
    a = np.zeros(lag + 1)
    a[0], a[lag] = 1.0, -0.1
    y = scipy.signal.lfilter([1.0], a, y)
    close(x_of(advisor, "backwardwave"), scipy.signal.lfilter([1.0], taps, y))
