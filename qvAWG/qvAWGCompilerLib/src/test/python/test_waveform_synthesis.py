"""Synthesis and window functions through awgtool wave, against their formulas evaluated sample by sample
with Python's math in the same operation order, and the windows against scipy."""

import math

import numpy as np
import pytest
import scipy.signal.windows

import awgtool

PI = 3.141592653589793
TWO_PI = 6.283185307179586
FOUR_PI = 12.566370614359172


def periodic_ref(shape):
    def ref(n, a, phase, periods):
        w = (periods + periods) * PI
        return [shape(i * w / n + phase) * a for i in range(n)]
    return ref


def two_slope_ref(width):
    def ref(n, a, phase, periods):
        t = n / periods
        offset = phase / TWO_PI * t
        r = 0.5 * (t * width)
        d = (1 - width) * t
        out = []
        for i in range(n):
            f = math.fmod(i + offset, t)
            if f < 0:
                f += t
            if f < r:
                out.append(f / r * a)
            elif f < d + r:
                out.append((a + a) * (1 - (f - r) / d) - a)
            else:
                out.append(((f - r) - d) / r * a - a)
        return out
    return ref


def sinc_ref(n, a, p, beta):
    out = []
    for i in range(n):
        if i == p:
            out.append(a)
        else:
            x = ((i - p) * ((beta + beta) * PI)) / n
            out.append(math.sin(x) / x * a)
    return out


def gauss_ref(n, a, p, sigma):
    return [math.exp(-((i - p) * (i - p)) / ((sigma * sigma) + (sigma * sigma))) * a for i in range(n)]


def drag_ref(n, a, p, sigma):
    q = sigma * sigma
    scaled = a / (0.6065306597126334 / sigma)
    return [math.exp(-((p - i) * (p - i)) / (q + q)) * (((p - i) / q) * scaled) for i in range(n)]


def rrc_ref(n, a, p, beta, width):
    out = []
    for i in range(n):
        t = (i - p) * width
        if t == 0:
            r = 4 * beta / PI + (1 - beta)
        elif t == 1 / (4 * beta) or t == -1 / (4 * beta):
            g = 4 * beta
            r = (0.3633802276324186 * math.cos(PI / g) + 1.6366197723675815 * math.sin(PI / g)) * (
                beta / 1.4142135623730951)
        else:
            g = 4 * beta
            u = PI * t
            r = (math.cos(u * (1 + beta)) * (t * g) + math.sin((1 - beta) * u)) / (u * (1 - (t * g) * (t * g)))
        out.append(r * a)
    return out


def chirp_ref(n, a, f0, f1, phase):
    if n == 0:
        return []
    step = (f1 - f0) / n
    w0 = f0 * TWO_PI
    k = (TWO_PI * step) * 0.5
    out = [math.sin((w0 * i + phase) + (i * i) * k) * a for i in range(n)]
    return out + [0.0] * (-n % 16)


def blackman_ref(n, a, alpha):
    a0 = (1 - alpha) * 0.5
    a2 = 0.5 * alpha
    d = n - 1
    return [(math.cos(FOUR_PI * i / d) * a2 + (a0 - math.cos(TWO_PI * i / d) * 0.5)) * a for i in range(n)]


def hamming_ref(n, a):
    d = n - 1
    return [a * (0.54 - math.cos(i * TWO_PI / d) * 0.45999999999999996) for i in range(n)]


def hann_ref(n, a):
    d = n - 1
    return [(0.5 * a) * (1 - math.cos(i * TWO_PI / d)) for i in range(n)]


# name: (arguments after the length, the reference's arguments after the length)
FORMULAS = {
    "sine": ((0.8, 0.3, 2.5), periodic_ref(math.sin), (0.8, 0.3, 2.5)),
    "cosine": ((0.3, 1.5), periodic_ref(math.cos), (1.0, 0.3, 1.5)),
    "sawtooth": ((0.9, -0.7, 3.0), two_slope_ref(1.0), (0.9, -0.7, 3.0)),
    "triangle": ((0.5, 2.0, 1.25), two_slope_ref(0.5), (0.5, 2.0, 1.25)),
    "sinc": ((0.7, 3, 0.6), sinc_ref, (0.7, 3, 0.6)),
    "gauss": ((0.6, 3.3, 1.7), gauss_ref, (0.6, 3.3, 1.7)),
    "drag": ((0.9, 4.5, 2.0), drag_ref, (0.9, 4.5, 2.0)),
    "rrc": ((0.8, 3.0, 0.35, 0.5), rrc_ref, (0.8, 3.0, 0.35, 0.5)),
    "chirp": ((0.7, 0.01, 0.3, 0.4), chirp_ref, (0.7, 0.01, 0.3, 0.4)),
    "hann": ((0.75,), hann_ref, (0.75,)),
    "hamming": ((), hamming_ref, (1.0,)),
    "blackman": ((0.9, 0.2), blackman_ref, (0.9, 0.2)),
}


@pytest.mark.parametrize("length", [0, 8, 1001])
@pytest.mark.parametrize("name", list(FORMULAS))
def test_samples_equal_the_formula_bit_for_bit(name, length):
    args, ref, ref_args = FORMULAS[name]
    out = awgtool.wave_of(name, length, *args)
    expected = np.array(ref(length, *ref_args), dtype=np.float64)
    assert out["channels"] == 1 and out["markerBits"] == [0]
    assert out["markers"] == [0] * len(expected)
    assert out["samples"].tobytes() == expected.tobytes()


def test_special_rrc_points_are_hit_exactly():
    # Integer sample times meet t = 0 and t = +-1/(4 beta) with beta 0.25.
    out = awgtool.wave_of("rrc", 9, 1.0, 4.0, 0.25)
    assert out["samples"].tobytes() == np.array(rrc_ref(9, 1.0, 4.0, 0.25, 1.0)).tobytes()
    assert out["samples"][4] == 1 - 0.25 + 4 * 0.25 / PI


@pytest.mark.parametrize("name,args,scipy_window", [
    ("hann", (), scipy.signal.windows.hann),
    ("hamming", (), scipy.signal.windows.hamming),
    ("blackman", (0.16,), scipy.signal.windows.blackman),
])
@pytest.mark.parametrize("length", [1, 2, 8, 1001])
def test_windows_equal_scipy(name, args, scipy_window, length):
    out = awgtool.wave_of(name, length, *args)
    np.testing.assert_allclose(out["samples"], scipy_window(length, sym=True), rtol=0, atol=1e-12)


@pytest.mark.parametrize("name,args,expected", [
    ("hann", (1, 0.5), [0.5]),
    ("hamming", (1, -0.25), [-0.25]),
    ("blackman", (1, 0.8, 0.16), [0.8]),
])
def test_one_sample_window_holds_the_amplitude(name, args, expected):
    assert awgtool.wave_of(name, *args)["samples"].tolist() == expected


H = math.sqrt(0.5)


@pytest.mark.parametrize("name,args,expected", [
    ("sine", (8, 0, 1), [0, H, 1, H, 0, -H, -1, -H]),
    ("cosine", (8, 0, 1), [1, H, 0, -H, -1, -H, 0, H]),
    ("sine", (4, 0.5, 1.0, 0), [0.5 * math.sin(1.0)] * 4),
    ("sawtooth", (8, 1.0, 0, 1), [0, 0.25, 0.5, 0.75, -1, -0.75, -0.5, -0.25]),
    ("triangle", (8, 1.0, 0, 1), [0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5]),
    ("triangle", (8, 1.0, -PI, 1), [0, -0.5, -1, -0.5, 0, 0.5, 1, 0.5]),
    ("hann", (5,), [0, 0.5, 1, 0.5, 0]),
    ("hamming", (5,), [0.08, 0.54, 1, 0.54, 0.08]),
    ("blackman", (5, 0.16), [0, 0.34, 1, 0.34, 0]),
    ("rect", (4, 0.25), [0.25] * 4),
])
def test_shapes(name, args, expected):
    out = awgtool.wave_of(name, *args)
    np.testing.assert_allclose(out["samples"], expected, rtol=0, atol=1e-15)


def test_chirp_pads_to_blocks_of_16():
    assert len(awgtool.wave_of("chirp", 16, 0.1, 0.2)["samples"]) == 16
    assert len(awgtool.wave_of("chirp", 0, 0.1, 0.2)["samples"]) == 0
    padded = awgtool.wave_of("chirp", 20, 0.1, 0.2)["samples"]
    assert len(padded) == 32
    assert (padded[20:] == 0).all() and (padded[:20] != 0).any()


def test_drag_extremes_lie_one_sigma_either_side():
    samples = awgtool.wave_of("drag", 201, 1.0, 100, 10)["samples"]
    assert np.argmax(samples) == 90 and np.argmin(samples) == 110
    assert samples[90] == pytest.approx(1.0, abs=1e-15)
    assert samples[110] == pytest.approx(-1.0, abs=1e-15)
    assert samples[100] == 0


def test_sinc_peak_is_the_amplitude_exactly():
    samples = awgtool.wave_of("sinc", 9, 0.6, 4, 1)["samples"]
    assert samples[4] == 0.6
    assert samples.tobytes() == np.array(sinc_ref(9, 0.6, 4, 1)).tobytes()


@pytest.mark.parametrize("name,args,warnings", [
    ("rect", (4, 2), ["rect has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]),
    ("sine", (4, -1.5, 0, 1), ["sine has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]),
    ("gauss", (5, 10, 1), ["argument 2 (position) of gauss is larger than the waveform length"]),
    ("gauss", (5, -3, 1), []),
    ("gauss", (5, 5.9, 1), []),
    ("drag", (5, 1.0, 6.0, 1), ["argument 3 (position) of drag is larger than the waveform length"]),
    ("rrc", (5, 1.0, 7.0, 0.5, 1.0), ["argument 3 (position) of rrc is larger than the waveform length"]),
    ("sinc", (5, 6, 1), ["argument 2 (position) of sinc is larger than the waveform length"]),
    ("gauss", (5, float("nan"), 1), []),
])
def test_warnings_keep_the_result(name, args, warnings):
    out = awgtool.wave_of(name, *args)
    assert "error" not in out and len(out["samples"]) == args[0]
    assert out["warnings"] == warnings


@pytest.mark.parametrize("name,args,cls,message,position", [
    ("sine", (4, 0, -1), "WaveformGeneratorValueException",
     "argument 3 (number of periods) of sine must be positive", 3),
    ("sawtooth", (8, 1.0, 0, 0), "WaveformGeneratorValueException",
     "argument 4 (number of periods) of sawtooth must be positive", 4),
    ("triangle", (8, 0, 0), "WaveformGeneratorValueException",
     "argument 3 (number of periods) of triangle must be positive", 3),
    ("sinc", (9, 1.0, 4, 0), "WaveformGeneratorValueException", "argument 4 (beta) of sinc is not allowed to be 0", 4),
    ("gauss", (5, 2, 0), "WaveformGeneratorException", "argument 3 (sigma) of gauss is not allowed to be 0", 0),
    ("drag", (5, 1.0, 2, 0), "WaveformGeneratorException", "argument 4 (sigma) of drag is not allowed to be 0", 0),
    ("blackman", (5,), "WaveformGeneratorException", "function 'blackman' expects 2 argument(s), 1 argument(s) given",
     0),
    ("hann", (5, 1, 1), "WaveformGeneratorException", "function 'hann' expects 1 argument(s), 3 argument(s) given", 0),
    ("rrc", (5, 1, 1, 1, 1, 1), "WaveformGeneratorException",
     "function 'rrc' expects 3 argument(s), 6 argument(s) given", 0),
    ("chirp", (8, 1, 2, 3, 4, 5, 6), "WaveformGeneratorException",
     "function 'chirp' expects 3 or 4 arguments, 7 argument(s) given", 0),
    ("chirp", (8, 1), "WaveformGeneratorException", "function 'chirp' expects 3 or 4 arguments, 2 argument(s) given", 0),
    ("sine", (8, "x", 0, 1), "WaveformGeneratorException", "argument 2 (amplitude) of sine must be a const", 0),
    ("chirp", (8, 0.5, 0.1, 0.2, "p"), "WaveformGeneratorException",
     "argument 5 (initial phase) of chirp must be a const", 0),
    ("sinc", (8, -1, 1), "WaveformGeneratorValueException", "argument 2 (position) of sinc must be positive", 2),
])
def test_errors(name, args, cls, message, position):
    assert awgtool.wave_of(name, *args)["error"] == {"class": cls, "message": message, "position": position}


def test_amplitude_warning_comes_before_a_later_error():
    out = awgtool.wave_of("sine", 4, 2.0, 0, -1)
    assert out["warnings"] == ["sine has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]
    assert out["error"]["position"] == 4
