"""The acquisition module's FFT worker against numpy."""

import numpy as np
import pytest

import acquisition_probe as probe

PATH = "/dev8/demods/0/sample"

# kind: (coefficients of N points, gain, nenbw)
WINDOWS = {
    0: (lambda n: np.ones(n), 1.0, 1.0),
    1: (np.hanning, 0.5, 1.5),
    2: (np.hamming, 0.54, 1.36282579),
    3: (lambda n: (lambda a: 0.35875 - 0.48829 * np.cos(a) + 0.14128 * np.cos(2 * a) - 0.01168 * np.cos(3 * a))(
        2 * np.pi * np.arange(n) / (n - 1)), 0.35875, 2.00435295),
    16: (lambda n: np.exp(np.arange(n) / (n - 1)), 1.71828183, 1.08197671),
    17: (lambda n: np.cos(np.pi / 2 * np.arange(n) / (n - 1)), 0.63661977, 1.23370055),
    18: (lambda n: np.cos(np.pi / 2 * np.arange(n) / (n - 1)) ** 2, 0.5, 1.5),
}


def row(values, signals, preview=False, sample_count=None):
    description = {"values": [list(v) for v in values], "signals": signals, "preview": preview}
    if sample_count is not None:
        description["sampleCount"] = sample_count
    return description


def run_jobs(*jobs):
    answer, = probe.answers({"op": "fft", "jobs": [{"timestamp": i, "rows": rows} for i, rows in enumerate(jobs)]})
    assert "error" not in answer, answer
    return answer["result"], [text for _, text in answer["log"]]


def signal(result, name, path=PATH):
    return result["rows"][path]["signals"][name]


def assert_spectrum(actual, expected):
    np.testing.assert_allclose(probe.spectrum(actual), expected, rtol=0, atol=1e-9 * np.abs(expected).max())


@pytest.fixture(scope="module")
def rows():
    rng = np.random.default_rng(11)
    n = 512
    t = np.arange(n)
    x = np.cos(2 * np.pi * 20.3 * t / n) + 0.1 * rng.normal(size=n)
    y = np.sin(2 * np.pi * 20.3 * t / n) + 0.1 * rng.normal(size=n)
    phase = np.angle(np.exp(1j * (0.05 * t + 3 * np.sin(2 * np.pi * 4 * t / n))))
    return x, y, phase


def test_spectra_of_every_window_equal_numpy(rows):
    x, y, phase = rows
    jobs = [{PATH: row([x, y, phase], {"x": {"sourceIndex": 0, "window": w},
                                       "xiy": {"sourceIndex": 0, "imagIndex": 1, "complexMode": 1, "window": w},
                                       "theta": {"sourceIndex": 2, "complexMode": 2, "window": w},
                                       "df": {"sourceIndex": 2, "complexMode": 3, "window": w}})}
            for w in WINDOWS]
    results, log = run_jobs(*jobs)
    assert log == []
    assert [r["timestamp"] for r in results] == list(range(len(WINDOWS)))
    unwrapped = np.unwrap(phase)
    line = unwrapped[0] + np.arange(512) * (unwrapped[-1] - unwrapped[0]) / 511
    for result, (kind, (coefficients, gain, nenbw)) in zip(results, WINDOWS.items()):
        w = coefficients(512)
        real = signal(result, "x")
        assert (real["fftLength"], real["binCount"], real["decimation"]) == (512, 257, 1)
        assert real["amplitudeScale"] == pytest.approx(1 / (gain * 512), rel=1e-15)
        assert real["nenbw"] == nenbw
        assert_spectrum(real["spectrum"], np.fft.rfft(w * x))
        pair = signal(result, "xiy")
        assert (pair["fftLength"], pair["binCount"]) == (512, 511)
        assert_spectrum(pair["spectrum"], np.fft.fft(w * (x + 1j * y)))
        for name in ("theta", "df"):
            assert_spectrum(signal(result, name)["spectrum"], np.fft.rfft(w * (unwrapped - line)))


def test_preview_row_transforms_the_samples_so_far(rows):
    x, _, _ = rows
    (result,), _ = run_jobs({PATH: row([x], {"x": {"window": 1}}, preview=True, sample_count=100)})
    f = signal(result, "x")
    assert (f["fftLength"], f["decimation"], f["binCount"]) == (64, 8, 257)
    assert f["amplitudeScale"] == pytest.approx(1 / (0.5 * 64))
    assert_spectrum(f["spectrum"], np.fft.rfft(np.hanning(64) * x[:64]))


def test_jobs_come_back_in_order_and_bad_windows_do_not_stop_the_worker(rows):
    x, _, _ = rows
    plain = {"/dev8/auxins/0/sample": row([x[:8]], {})}
    jobs = [plain, {PATH: row([x], {"x": {"window": 4}})}, plain, {PATH: row([x], {"x": {"window": 1}})}, plain]
    results, log = run_jobs(*jobs)
    assert [r["timestamp"] for r in results] == [0, 1, 2, 3, 4]
    assert results[0]["rows"] == {"/dev8/auxins/0/sample": {"signals": {}, "values": 1}}
    assert np.isnan(probe.spectrum(signal(results[1], "x")["spectrum"])).all()
    assert log == ["Unknown FFT window function."]
    assert_spectrum(signal(results[3], "x")["spectrum"], np.fft.rfft(np.hanning(512) * x))
