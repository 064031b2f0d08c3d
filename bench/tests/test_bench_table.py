"""The benchmark table's rows from Google Benchmark JSON and from the scripts' printed output."""

import json

import pytest

import bench_table as bt

DASH = bt.DASH
JOBS = {job.name: job for job in bt.JOBS}


def gbench(*entries):
    return json.dumps({"context": {}, "benchmarks": list(entries)})


def run(name, real_time, unit="ms", **counters):
    return dict(name=name, run_name=name, run_type="iteration", real_time=real_time, time_unit=unit, **counters)


def median(name, real_time, unit="ms", **counters):
    return dict(run(name + "_median", real_time, unit, **counters), run_name=name, run_type="aggregate",
                aggregate_name="median")


def cells(job, out):
    return [row.cells() for row in JOBS[job].rows(out)]


def test_repetitions_give_medians_paired_by_argument_with_their_goal():
    poll, plain = "BM_CoreServerPollFromLoopbackSender", "BM_PlainReaderFromLoopbackSender"
    out = gbench(run(poll + "/65536/real_time", 1.0, **{"samples/s": 1e9}),
                 median(poll + "/65536/real_time", 2.0, **{"samples/s": 26e6}),
                 median(poll + "/1/real_time", 2.0, **{"samples/s": 3.5e6}),
                 # A new case of the benchmark: a row without a goal.
                 median(poll + "/64/real_time", 2.0, **{"samples/s": 9e6}),
                 median(plain + "/1/real_time", 2.0, **{"samples/s": 20e6}),
                 median(plain + "/65536/real_time", 2.0, **{"samples/s": 20e6}),
                 median(plain + "/64/real_time", 2.0, **{"samples/s": 18e6}))
    assert cells("core_server_poll", out) == [
        ["core poll, 4 MiB records (median of interleaved runs)", "26.0 M samples/s", "plain recv()",
         "20.0 M samples/s", "1.30", "throughput", "≥ 0.85 (met)"],
        ["core poll, single-sample records (median of interleaved runs)", "3.50 M samples/s", "plain recv()",
         "20.0 M samples/s", "0.17", "throughput", "≥ 0.5 (not met)"],
        ["core poll, 4 KiB records (median of interleaved runs)", "9.00 M samples/s", "plain recv()",
         "18.0 M samples/s", "0.50", "throughput", DASH]]


def test_rows_that_time_the_simulator_say_so():
    out = gbench(run("BM_EngineFromSimulator/1/real_time", 2.0, **{"records/s": 47.9e3}),
                 run("BM_PlainReaderFromSimulator/1/real_time", 2.0, **{"records/s": 45.3e3}),
                 run("BM_EngineFromLoopbackSender/1/real_time", 2.0, **{"records/s": 19.1e6}),
                 run("BM_PlainReaderFromLoopbackSender/1/real_time", 2.0, **{"records/s": 20.6e6}))
    assert [row[0] for row in cells("client_receive", out)] == [
        "client receive, single-sample records, from the simulator, which it measures more than the library",
        "client receive, single-sample records, from a loopback sender"]
    assert cells("device_settings_load", "load of 5000 nodes   best 380 ms, median 407 ms\n"
                                         "5000 asyncSetDouble + 2 syncs   best 280 ms, median 292 ms\n")[0][0] == (
        "device settings load, 5000 nodes, into the simulator, which it measures more than the library (median)")


def test_the_parse_compares_statement_mixes_not_lines():
    # The Python program needs fewer lines for one mix: 6.42 in lines is 4.91 in mixes.
    out = gbench(run("BM_SequenceParse/real_time", 170.0, lines=642e3, mixes=49.1e3),
                 run("BM_PythonCompile/real_time", 1300.0, lines=100e3, mixes=10e3))
    assert cells("sequence_parse", out) == [
        ["sequencer program parse, 10^5 lines", "49.1 k mixes/s", "CPython compile() of the same statement mix",
         "10.0 k mixes/s", "4.91", "throughput", DASH]]


def test_upload_size_comes_from_the_bytes_sent():
    out = gbench(run("BM_VectorUpload/131072/real_time", 2.1, bytes_per_second=(1 << 20) / 2.1e-3),
                 run("BM_LoopbackSendall/131072/real_time", 0.42, bytes_per_second=(1 << 20) / 0.42e-3),
                 run("BM_VectorUpload/1048576/real_time", 9.4, bytes_per_second=(8 << 20) / 9.4e-3))
    assert cells("vector_upload", out) == [
        ["vector upload 1 MiB", "2.10 ms", "sendall", "420 µs", "5.00", "time", "≤ 2 (not met)"],
        ["vector upload 8 MiB", "9.40 ms", "sendall", DASH, DASH, "time", "≤ 2"]]


@pytest.mark.parametrize("job, out, expected", [
    ("roots", "degree  20: numpy.roots    34.00 ms   roots    14.00 ms   ratio  0.41  (100 polynomials)\n",
     [["roots of 100 polynomials of degree 20", "14.0 ms", "numpy.roots", "34.0 ms", "0.41", "time",
       "≤ 1 (met)"]]),
    ("waveform_functions",
     "sine                        numpy    171.0 ms   generator    184.0 ms   ratio  1.08\n"
     "randomGauss (RandomState)   numpy    269.0 ms   generator    326.0 ms   ratio  1.21\n",
     [["waveform sine, 10^7 samples", "184 ms", "numpy", "171 ms", "1.08", "time", "≤ 1.5 (met)"],
      ["waveform randomGauss, 10^7 samples", "326 ms", "numpy RandomState", "269 ms", "1.21", "time",
       "≤ 1.5 (met)"]]),
    ("precompensation",
     "oaconvolve of the FIR taps against lfilter of them: largest difference 3.6e-15\n"
     "forward : oaconvolve of the 72 FIR taps    250.0 ms   advisor    240.0 ms   ratio  0.96  (medians, 10000000 "
     "samples)\n"
     "backward: lfilter of the 11 models   1600.0 ms   advisor    860.0 ms   ratio  0.54  (medians, 10000000 "
     "samples)\n"
     "both    : oaconvolve + lfilter   1850.0 ms   advisor   1100.0 ms   ratio  0.59\n",
     [["precompensation, forward wave, 10^7 samples", "240 ms", "scipy oaconvolve of the 72 FIR taps", "250 ms",
       "0.96", "time", "≤ 1 (met)"],
      ["precompensation, backward wave, 10^7 samples", "860 ms", "scipy lfilter of the 11 models", "1.60 s",
       "0.54", "time", "≤ 1 (met)"],
      ["precompensation, both waves, 10^7 samples", "1.10 s", "scipy oaconvolve + lfilter, both", "1.85 s", "0.59",
       "time", "≤ 1 (met)"]]),
    # Figures rounded to the microsecond: the script's ratio.
    ("acquisition", "BM_FFTWorkerJob/10           numpy     0.040 ms  C++     0.004 ms   0.11x numpy\n",
     [["acquisition FFT job, 2^10 columns", "4.00 µs", "numpy.fft.rfft(x * w), Hann window w made once", "40.0 µs",
       "0.11", "time", "≤ 1 (met)"]]),
    # The resampler beside numpy and, without a goal, beside the plain loop.
    ("acquisition",
     "BM_DataResamplerLinear       numpy     8.000 ms  C++     6.000 ms   0.75x numpy\n"
     "BM_DataResamplerReusedRow    C++     4.000 ms\n"
     "BM_DataResamplerNewRow       C++    10.000 ms\n"
     "BM_PlainInterpolationLoop    C++     3.000 ms\n",
     [["acquisition resampler, 10^6 columns", "6.00 ms", "numpy.interp", "8.00 ms", "0.75", "time", "≤ 1 (met)"],
      ["acquisition resampler, 10^6 columns", "6.00 ms", "plain interpolation loop", "3.00 ms", "2.00", "time",
       DASH],
      ["acquisition resampler into a reused row, 10^6 columns", "4.00 ms", "plain interpolation loop", "3.00 ms",
       "1.33", "time", DASH],
      ["acquisition resampler into a new row, 10^6 columns", "10.0 ms", "numpy.interp", "8.00 ms", "1.25", "time",
       DASH]]),
    ("csv_read",
     "                                      wall ms\n"
     "numpy.loadtxt                           128.0\n"
     "np.fromfile + hashlib.sha1                9.5\n"
     "BM_CsvReadCold                          106.0  (0.83x loadtxt)\n",
     [["text waveform read cold, 10^6 lines", "106 ms", "numpy.loadtxt", "128 ms", "0.83", "time", "≤ 1 (met)"],
      ["text waveform read, cache hit", DASH, "np.fromfile + hashlib.sha1", "9.50 ms", DASH, "time", "≤ 2"]]),
    ("awg_upload",
     "elf/upload of 64 MiB   best 4.10 s, median 4.20 s\n"
     "setVector of 64 MiB    best 3.30 s, median 3.40 s\n"
     "upload / setVector     1.24x (best), 1.24x (median)\n"
     "without the 0.45 s of fixed pauses: 1.11x (best), 1.10x (median); goal 1.2x\n",
     [["AWG elf/upload of 64 MiB to the simulator, which it measures more than the library (median; ratio without "
       "the fixed pauses)", "4.20 s", "setVector of the same bytes",
       "3.40 s", "1.10", "time", "≤ 1.2 (met)"]]),
    ("python_poll",
     "qvDAQServer.poll   1.1e+07 samples/s, 710 MB/s (median of 7; 1.1e+07)\n"
     "raw socket+numpy   1.6e+07 samples/s, 1024 MB/s (median of 7; 1.6e+07)\n"
     "bare recv_into     3.2e+07 samples/s, 2048 MB/s (median of 7; 3.2e+07)\n",
     [["qvDAQServer.poll into numpy", "11.0 M samples/s", "raw recv_into + numpy", "16.0 M samples/s", "0.69",
       "throughput", "≥ 0.5 (met)"],
      ["raw recv_into + numpy (the baseline's own figure, no goal)", "16.0 M samples/s", "bare recv_into",
       "32.0 M samples/s", "0.50", "throughput", DASH]]),
])
def test_printed_figures_become_rows(job, out, expected):
    assert cells(job, out) == expected


def test_a_failed_job_a_job_not_run_and_one_without_cases(tmp_path):
    (tmp_path / "roots.failed").write_text("exit 1: FileNotFoundError: build/bench/bench_roots\n")
    (tmp_path / "zoomfft.out").write_text("something else\n")
    (tmp_path / "append.out").write_text("not JSON")
    assert bt.job_rows(JOBS["roots"], tmp_path)[0][:2] == ["roots",
                                                           "failed: exit 1: FileNotFoundError: build/bench/bench_roots"]
    assert bt.job_rows(JOBS["zoomfft"], tmp_path)[0][:2] == ["zoomfft", "no cases found"]
    assert bt.job_rows(JOBS["append"], tmp_path)[0][1].startswith("unreadable output")
    assert bt.job_rows(JOBS["trigger"], tmp_path) == []


def roots_out(ratio20, ratio100):
    return ("degree  20: numpy.roots    10.00 ms   roots    %.2f ms   ratio  %.2f  (100 polynomials)\n"
            "degree 100: numpy.roots   100.00 ms   roots   %.1f ms   ratio  %.2f  (100 polynomials)\n"
            % (10 * ratio20, ratio20, 100 * ratio100, ratio100))


def run_dirs(tmp_path, outputs):
    """One folder per run with the given job outputs (NAME.out or NAME.failed)."""
    dirs = []
    for run, files in enumerate(outputs, 1):
        directory = tmp_path / ("run%d" % run)
        directory.mkdir(parents=True)
        for name, text in files.items():
            (directory / name).write_text(text)
        dirs.append(directory)
    return dirs


def test_runs_give_medians_and_spreads_and_a_goal_met_only_in_every_run(tmp_path):
    dirs = run_dirs(tmp_path, [{"roots.out": roots_out(0.41, 0.50)}, {"roots.out": roots_out(0.79, 0.40)},
                               {"roots.out": roots_out(1.17, 0.45)}])
    assert bt.aggregate_rows(JOBS["roots"], dirs) == [
        ["roots of 100 polynomials of degree 20", "7.90 ms (4.10 ms–11.7 ms)", "numpy.roots", "10.0 ms", "0.79",
         "0.41–1.17", "time", "≤ 1 (not met: met in 2 of 3 runs)"],
        ["roots of 100 polynomials of degree 100", "45.0 ms (40.0 ms–50.0 ms)", "numpy.roots", "100 ms", "0.45",
         "0.40–0.50", "time", "≤ 1 (met)"]]


def test_a_run_that_failed_or_lost_a_case_counts_as_one_that_missed_the_goal(tmp_path):
    one_degree = roots_out(0.5, 0.5).splitlines()[0] + "\n"
    dirs = run_dirs(tmp_path, [{"roots.out": roots_out(0.5, 0.5)}, {"roots.out": one_degree},
                               {"roots.failed": "exit 1: RuntimeError: timestamps out of order\n"}])
    rows = bt.aggregate_rows(JOBS["roots"], dirs)
    assert [row[5:] for row in rows[:2]] == [
        ["0.50–0.50 (2 of 3 runs)", "time", "≤ 1 (not met: met in 2 of 3 runs)"],
        ["0.50–0.50 (1 of 3 runs)", "time", "≤ 1 (not met: met in 1 of 3 runs)"]]
    assert rows[2][:2] == ["roots", "run 3 failed: exit 1: RuntimeError: timestamps out of order"]
    # Runs that did not run the job are left out; a job no run ran has no rows.
    assert bt.aggregate_rows(JOBS["roots"], dirs[:1] + [tmp_path / "empty"])[0][-1] == "≤ 1 (met)"
    assert bt.aggregate_rows(JOBS["trigger"], dirs) == []
    only_failed = run_dirs(tmp_path / "failed", [{"roots.failed": "exit 2: no binary\n"}] * 2)
    assert bt.aggregate_rows(JOBS["roots"], only_failed) == [["roots", "failed: exit 2: no binary"] + [DASH] * 6]


def test_the_runs_table_has_a_row_per_case_under_its_header(tmp_path):
    dirs = run_dirs(tmp_path, [{"roots.out": roots_out(0.5, 0.5)}] * 3)
    lines = bt.runs_table(dirs).splitlines()
    assert lines[0] == "| " + " | ".join(bt.RUNS_HEADER) + " |"
    assert lines[1] == "|" + "---|" * len(bt.RUNS_HEADER)
    assert lines[2:] == ["| roots of 100 polynomials of degree 20 | 5.00 ms | numpy.roots | 10.0 ms | 0.50 | "
                         "0.50–0.50 | time | ≤ 1 (met) |",
                         "| roots of 100 polynomials of degree 100 | 50.0 ms | numpy.roots | 100 ms | 0.50 | "
                         "0.50–0.50 | time | ≤ 1 (met) |"]


def test_a_benchmark_that_stopped_with_an_error_fails_its_job(tmp_path):
    poll = run("BM_CoreServerPollFromLoopbackSender/1/real_time", 2.0, **{"samples/s": 3.5e6})
    broken = dict(poll, error_occurred=True, error_message="sample 17 of the burst has timestamp 0, not 1800")
    (tmp_path / "core_server_poll.out").write_text(gbench(poll, broken))
    assert bt.job_rows(JOBS["core_server_poll"], tmp_path)[0][:2] == [
        "core_server_poll",
        "failed: BM_CoreServerPollFromLoopbackSender/1/real_time: sample 17 of the burst has timestamp 0, not 1800"]


def test_stored_outputs_of_three_loaded_runs(request):
    """Outputs kept from three loaded runs; the third did not run the precompensation job."""
    runs = request.path.parent / "runs"
    dirs = [runs / "run1", runs / "run2", runs / "run3"]
    assert bt.aggregate_rows(JOBS["sequence_parse"], dirs) == [
        ["sequencer program parse, 10^5 lines", "26.7 k mixes/s (22.9 k mixes/s–38.2 k mixes/s)",
         "CPython compile() of the same statement mix", "4.91 k mixes/s (4.07 k mixes/s–6.96 k mixes/s)", "5.49",
         "5.44–5.62", "throughput", DASH]]
    assert bt.aggregate_rows(JOBS["precompensation"], dirs) == [
        ["precompensation, forward wave, 10^7 samples", "263 ms (200 ms–326 ms)",
         "scipy oaconvolve of the 72 FIR taps", "294 ms (254 ms–333 ms)", "0.94", "0.60–1.28", "time", "≤ 1 (not met: met in 1 of 2 runs)"],
        ["precompensation, backward wave, 10^7 samples", "872 ms (643 ms–1.10 s)", "scipy lfilter of the 11 models",
         "1.76 s (1.43 s–2.09 s)", "0.49", "0.45–0.53", "time", "≤ 1 (met)"],
        ["precompensation, both waves, 10^7 samples", "1.14 s (970 ms–1.30 s)", "scipy oaconvolve + lfilter, both",
         "2.05 s (1.68 s–2.42 s)", "0.56", "0.54–0.58", "time", "≤ 1 (met)"]]
