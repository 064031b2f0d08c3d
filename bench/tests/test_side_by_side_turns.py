"""Turns of a Python baseline and C++ benchmarks: side by side in every round, medians reported."""

import pytest

import side_by_side


def test_the_baseline_and_the_benchmarks_take_turns_and_report_medians(monkeypatch):
    turns = []
    names = ["BM_Sine", "BM_BinaryFFTFull/15"]

    def fake_cpp_results(binary, *flags):
        assert binary == "bench_binary"
        assert flags == (r"--benchmark_filter=^(BM_Sine|BM_BinaryFFTFull/15)(/|$)", "--benchmark_min_time=0.25")
        turns.append("cpp")
        # Real names carry the minimum time; the second benchmark's slices come in falling order.
        return {"BM_Sine/min_time:0.250/real_time": {"real_time": 10.0 * len(turns)},
                "BM_BinaryFFTFull/15/min_time:0.250": {"real_time": 100.0 - len(turns)},
                "BM_Sine2/min_time:0.250/real_time": {"real_time": -1.0}}

    def fake_seconds_per_run(fn, seconds):
        assert seconds == 0.25
        turns.append("own")
        return len(turns) / 1e3

    monkeypatch.setattr(side_by_side, "cpp_results", fake_cpp_results)
    monkeypatch.setattr(side_by_side, "seconds_per_run", fake_seconds_per_run)
    own_ms, cpp = side_by_side.taking_turns(lambda: None, "bench_binary", names, rounds=3, seconds=0.25)
    # Each round puts the baseline's slice right beside the benchmarks', first in every other round.
    assert turns == ["own", "cpp", "cpp", "own", "own", "cpp"]
    assert own_ms == pytest.approx(4.0)
    assert cpp == {"BM_Sine": {"real_time": 30.0}, "BM_BinaryFFTFull/15": {"real_time": 97.0}}


def test_without_the_binary_the_baseline_runs_alone(monkeypatch):
    monkeypatch.setattr(side_by_side, "seconds_per_run", lambda fn, seconds: 0.002)
    assert side_by_side.taking_turns(lambda: None, None, ["BM_Sine"], rounds=3) == (pytest.approx(2.0), {})
