"""The acquisition benchmark's turns: numpy.interp and the resampler side by side in every round."""

import pytest

import bench_acquisition_numpy as acquisition


def test_numpy_and_the_resampler_take_turns_and_report_medians(monkeypatch):
    turns = []

    def fake_cpp_slice(cpp, names):
        turns.append(tuple(names))
        return {name: 10.0 * len(turns) for name in names}

    def fake_seconds_per_run(fn, seconds):
        assert seconds == acquisition.SLICE
        turns.append("numpy")
        return len(turns) / 1e3

    monkeypatch.setattr(acquisition, "ROUNDS", 3)
    monkeypatch.setattr(acquisition, "cpp_slice", fake_cpp_slice)
    monkeypatch.setattr(acquisition, "seconds_per_run", fake_seconds_per_run)
    numpy_ms, cpp_ms = acquisition.interleaved(lambda: None, "bench_acquisition")
    resampler = (acquisition.RESAMPLER,)
    baselines = acquisition.RESAMPLER_BASELINES
    # Each round puts numpy's slice right beside the resampler's, first in every other round.
    assert turns == ["numpy", resampler, baselines, resampler, "numpy", baselines, "numpy", resampler, baselines]
    assert numpy_ms == pytest.approx(5.0)
    assert cpp_ms[acquisition.RESAMPLER] == 40.0
    assert all(cpp_ms[name] == 60.0 for name in baselines)



def test_without_the_binary_numpy_runs_alone(monkeypatch):
    monkeypatch.setattr(acquisition, "ROUNDS", 3)
    monkeypatch.setattr(acquisition, "seconds_per_run", lambda fn, seconds: 0.002)
    assert acquisition.interleaved(lambda: None, None) == (pytest.approx(2.0), {})
