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
     "forward : lfilter of the 72 FIR taps    750.0 ms   advisor    400.0 ms   ratio  0.53  (medians, 10000000 "
     "samples)\n"
     "both    : lfilter   2330.0 ms   advisor   1120.0 ms   ratio  0.48\n",
     [["precompensation, forward wave, 10^7 samples", "400 ms", "scipy lfilter of the 72 FIR taps", "750 ms",
       "0.53", "time", "≤ 1 (met)"],
      ["precompensation, both waves, 10^7 samples", "1.12 s", "scipy lfilter, both", "2.33 s", "0.48", "time",
       "≤ 1 (met)"]]),
    # Figures rounded to the microsecond: the script's ratio.
    ("acquisition", "BM_FFTWorkerJob/10           numpy     0.040 ms  C++     0.004 ms   0.11x numpy\n",
     [["acquisition FFT job, 2^10 columns", "4.00 µs", "numpy.fft.rfft(x * hanning)", "40.0 µs", "0.11", "time",
       "≤ 1 (met)"]]),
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
     [["AWG elf/upload of 64 MiB (median; ratio without the fixed pauses)", "4.20 s", "setVector of the same bytes",
       "3.40 s", "1.10", "time", "≤ 1.2 (met)"]]),
    ("python_poll",
     "qvDAQServer.poll   1.1e+07 samples/s, 710 MB/s (median of 7; 1.1e+07)\n"
     "raw socket+numpy   1.6e+07 samples/s, 1024 MB/s (median of 7; 1.6e+07)\n"
     "bare recv_into     3.2e+07 samples/s, 2048 MB/s (median of 7; 3.2e+07)\n",
     [["qvDAQServer.poll into numpy", "11.0 M samples/s", "raw recv_into + numpy", "16.0 M samples/s", "0.69",
       "throughput", "≥ 0.5 (met)"],
      ["raw recv_into + numpy (the baseline itself)", "16.0 M samples/s", "bare recv_into", "32.0 M samples/s",
       "0.50", "throughput", "≥ 0.8 (not met)"]]),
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
