"""The precompensation filters re-derived with numpy from their rules, for
the checks of the advisor's waves: the hardware's coefficient format, the
forward stages in blocks of 8 samples and the FIR taps. The models are
checked against scipy.signal.lfilter directly."""

import math

import numpy as np

FS = 2.4e9
BLOCK = 8


def quantize(x):
    """18-bit mantissa over the scale 2^17, 2^21, 2^25 or 2^29 that the
    magnitude selects."""
    if x == 0:
        scale = 2.0 ** 17
    else:
        e = math.trunc(math.floor(-math.log2(abs(x))) * 0.25)
        scale = 2.0 ** 29 if e > 3 else 2.0 ** 17 if e < 0 else 2.0 ** (17 + 4 * e)
    m = math.copysign(math.floor(abs(x * scale) + 0.5), x)
    return min(131071.0, max(-131072.0, m)) / scale


def exponential_coefficients(tau, amplitude, fs=FS):
    """(alpha, beta) that the hardware realises for a set time constant and
    amplitude (both finite, amplitude above -0.999999)."""
    c = 1 + amplitude
    d = min(1 - math.exp(-1 / (max(tau, 1e-32) * fs * c)), 0.999999)
    g = -16 * d
    if g < -1:
        g, d = -1.0, 1 / 16
    k = amplitude / (c - d) if amplitude > 0 else amplitude / (c * (1 - d))
    return (quantize(g) / -16 or 1 / 16), quantize(k)


def exponential_forward(x, tau, amplitude, fs=FS):
    c = 1 + amplitude
    d = 1 - math.exp(-1 / (tau * fs * c))
    k = amplitude / (c - d) if amplitude > 0 else amplitude / (c * (1 - d))
    a, b = quantize(16 * d), quantize(k)
    n = len(x)
    means = np.array([x[j:j + BLOCK].mean() for j in range(0, n, BLOCK)])
    states = [0.0, 0.0]
    y = np.empty(n)
    for q, start in enumerate(range(0, n, BLOCK)):
        previous = (means[q - 1] if q >= 1 else 0.0) + (means[q - 2] if q >= 2 else 0.0)
        states[q % 2] += a * (previous / 2 - states[q % 2])
        block = x[start:start + BLOCK]
        y[start:start + BLOCK] = block + b * (states[q % 2] - block)
    return y


def highpass_forward(x, tau, fs=FS):
    scale = 2 * tau * fs
    sums = np.cumsum([x[j:j + BLOCK].sum() for j in range(0, len(x), BLOCK)])
    running = np.repeat(sums, BLOCK)[:len(x)]
    return x + (2 * running - x) / scale


def bounce_forward(x, delay, amplitude, fs=FS):
    lag = round(delay * fs)
    y = x.copy()
    y[lag:] += amplitude * x[:len(x) - lag]
    return y


def fir_taps(coefficients):
    c = list(coefficients) + [0.0] * (40 - len(coefficients))
    return np.array(c[:8] + [v for v in c[8:40] for _ in (0, 1)])


def exponential_parameters(alpha, beta, fs=FS):
    """(time constant, amplitude) that a coefficient pair realises."""
    amplitude = beta * (1 - alpha) / (1 - beta) if beta >= 0 else beta * (1 - alpha) / (beta * alpha + 1 - beta)
    return -1 / ((1 + amplitude) * math.log(1 - alpha) * fs), amplitude


def realised_highpass(tau, fs=FS):
    t = min(2.6844e8 / fs, max(2.083e-10, tau))
    return 1 / quantize(1 / (2 * t * fs)) / (2 * fs)
