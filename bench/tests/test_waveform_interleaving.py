"""The waveform benchmark's turns: numpy and the generator side by side in every round."""

import pytest

import bench_waveform_functions_numpy as waveform


def test_numpy_and_the_generator_take_turns_and_report_medians(monkeypatch):
    turns = []

    def fake_cpp_results(cpp, *flags):
        turns.append("generator")
        assert flags == ("--benchmark_filter=^BM_Sine(/|$)", "--benchmark_min_time=%g" % waveform.SLICE)
        name = "BM_Sine/min_time:0.500/real_time"
        return {name: {"name": name, "real_time": 10.0 * len(turns)}}

    def fake_seconds_per_run(fn, seconds):
        assert seconds == waveform.SLICE
        turns.append("numpy")
        return len(turns) / 1e3

    monkeypatch.setattr(waveform, "ROUNDS", 3)
    monkeypatch.setattr(waveform, "cpp_results", fake_cpp_results)
    monkeypatch.setattr(waveform, "seconds_per_run", fake_seconds_per_run)
    numpy_ms, cpp_ms = waveform.interleaved(lambda: None, "bench_waveform_functions", "BM_Sine/real_time")
    # Each round puts numpy's slice right beside the generator's, first in every other round.
    assert turns == ["numpy", "generator", "generator", "numpy", "numpy", "generator"]
    assert numpy_ms == pytest.approx(4.0)
    assert cpp_ms == 30.0


def test_without_the_binary_numpy_runs_alone(monkeypatch):
    monkeypatch.setattr(waveform, "ROUNDS", 3)
    monkeypatch.setattr(waveform, "seconds_per_run", lambda fn, seconds: 0.002)
    assert waveform.interleaved(lambda: None, None, "BM_Sine/real_time") == (pytest.approx(2.0), None)
