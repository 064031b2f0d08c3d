#!/usr/bin/python3
"""Every benchmark beside its baseline, as one Markdown table (scripts/bench.sh).

    /usr/bin/python3 bench/bench_table.py commands BUILD_DIR
    /usr/bin/python3 bench/bench_table.py table OUTPUT_DIR
    /usr/bin/python3 bench/bench_table.py runs OUTPUT_DIR...

`commands` prints the command of each benchmark job, one job a line: its
name, then the words of the command, separated by tabs. `table` reads what
scripts/bench.sh kept of each job in OUTPUT_DIR (NAME.out: the Google
Benchmark JSON of a C++ program, or the printed output of a Python script
that may have run the C++ program beside it; NAME.failed when it failed) and
prints one row per case: project figure, baseline and its figure, the ratio
and the goal. A time ratio is the project's time over the baseline's (below 1
is faster), a throughput ratio the project's rate over the baseline's (above
1 is faster). Cases are found by name patterns, so new cases of a benchmark
do not break the table; a case whose figures are missing shows a dash.

`runs` reads the outputs of several runs, one OUTPUT_DIR each, and prints
one row per case with the median of each figure and its spread (min-max)
over the runs; a goal is met only where every run met it."""

import json
import os
import re
import statistics
import sys
from collections import OrderedDict
from dataclasses import dataclass
from typing import Callable, List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
DASH = "—"
NUMBER = r"([-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?)"
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "µs": 1e-6, "ms": 1e-3, "s": 1.0}
# h5py writes each "chunkheader" record through a slow path: the full 200
# result nodes (100,000 records) take it about 26 minutes.
HDF5_RESULT_NODES = 10


@dataclass
class Figure:
    """A time in seconds, or a rate in `unit` per second."""
    value: float
    unit: str = "s"

    def text(self):
        if self.unit == "s":
            for scale, name in ((1.0, "s"), (1e-3, "ms"), (1e-6, "µs")):
                if self.value >= scale:
                    return "%s %s" % (significant(self.value / scale), name)
            return "%s ns" % significant(self.value * 1e9)
        for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
            if self.value >= scale:
                return "%s %s %s/s" % (significant(self.value / scale), prefix, self.unit)
        return "%s %s/s" % (significant(self.value), self.unit)


@dataclass
class Goal:
    """The ratio a case should reach: at most (time) or at least (throughput) `value`."""
    value: float

    def met(self, kind, ratio):
        return ratio <= self.value if kind == "time" else ratio >= self.value

    def text(self, kind, ratio):
        sign = "≤" if kind == "time" else "≥"
        if ratio is None:
            return "%s %g" % (sign, self.value)
        return "%s %g (%s)" % (sign, self.value, "met" if self.met(kind, ratio) else "not met")

    def runs_text(self, kind, ratios):
        """Met only where every run met it; `ratios` has None for a run
        without a figure."""
        sign = "≤" if kind == "time" else "≥"
        met = sum(1 for r in ratios if r is not None and self.met(kind, r))
        if met == len(ratios):
            return "%s %g (met)" % (sign, self.value)
        return "%s %g (not met: met in %d of %d runs)" % (sign, self.value, met, len(ratios))


@dataclass
class Row:
    case: str
    project: Optional[Figure]
    baseline_name: str
    baseline: Optional[Figure]
    goal: Optional[Goal] = None
    # The ratio a script printed where it is not project over baseline.
    printed_ratio: Optional[float] = None

    @property
    def kind(self):
        for figure in (self.project, self.baseline):
            if figure is not None:
                return "time" if figure.unit == "s" else "throughput"
        return "time"

    @property
    def ratio(self):
        if self.printed_ratio is not None:
            return self.printed_ratio
        if self.project is None or self.baseline is None or self.baseline.value == 0:
            return None
        return self.project.value / self.baseline.value

    def cells(self):
        ratio = self.ratio
        return [self.case, self.project.text() if self.project else DASH, self.baseline_name,
                self.baseline.text() if self.baseline else DASH, ratio_text(ratio),
                self.kind, self.goal.text(self.kind, ratio) if self.goal else DASH]


def ratio_text(ratio):
    if ratio is None:
        return DASH
    return "%.2f" % ratio if round(ratio, 2) >= 0.1 else "%.2g" % ratio


def significant(value):
    """Three significant digits, without an exponent."""
    if value >= 100:
        return "%.0f" % value
    return ("%.2f" if value < 10 else "%.1f") % value


# ---- Google Benchmark JSON

class BenchmarkError(Exception):
    """A benchmark that stopped with an error, such as a check of the data it timed."""


def runs(text):
    """Google Benchmark results by run name: the median where there were
    repetitions, else the one run. A benchmark that reported an error fails
    the job."""
    out = {}
    for b in json.loads(text)["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            raise BenchmarkError("%s: %s" % (name, b.get("error_message", "error")))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                out[name] = b
        else:
            out.setdefault(name, b)
    return out


def find(results, pattern):
    """The first result whose run name matches `pattern`."""
    return next((b for name, b in results.items() if re.search(pattern, name)), None)


def matching(results, pattern):
    return [(name, b) for name, b in results.items() if re.search(pattern, name)]


def arg(name):
    """The first numeric argument of a run name (BM_X/65536/real_time: 65536)."""
    m = re.search(r"/(\d+)(?:/|$)", name)
    return int(m.group(1)) if m else None


def seconds(b):
    return None if b is None else Figure(b["real_time"] * TIME_UNITS[b.get("time_unit", "ns")])


def rate(b, counter, unit):
    return None if b is None or counter not in b else Figure(b[counter], unit)


def counter_time(b, counter, scale):
    """A time per unit of work that the program reports as a counter."""
    return None if b is None or counter not in b else Figure(b[counter] * scale)


def size_text(nbytes):
    for scale, name in ((1 << 30, "GiB"), (1 << 20, "MiB"), (1 << 10, "KiB")):
        if nbytes >= scale:
            return "%g %s" % (round(nbytes / scale, 1), name)
    return "%d B" % nbytes


def count_text(n):
    """10^7 for ten million, the digits for other counts."""
    power = len(str(n)) - 1
    return "10^%d" % power if n == 10 ** power and power > 3 else str(n)


def records_text(samples):
    return "single-sample records" if samples == 1 else "%s records" % size_text(samples * 64)


# ---- printed output of the Python scripts

def line(text, pattern):
    """The first line that matches `pattern`, or an empty one."""
    return next((l for l in text.splitlines() if re.search(pattern, l)), "")


def rest(text, after):
    """`text` after the first match of the pattern `after` (all of it for
    an empty pattern, None where it does not match)."""
    m = re.search(after, text)
    return text[m.end():] if m else None


def time_in(text, after=""):
    """The first time figure (12.3 ms) in `text` after the pattern `after`."""
    m = re.search(NUMBER + r"\s*(ns|us|µs|ms|s)\b", rest(text, after) or "")
    return Figure(float(m.group(1)) * TIME_UNITS[m.group(2)]) if m else None


def rate_in(text, unit):
    """The first rate in `unit` per second (3.5 M samples/s, 3.5e+06 samples/s)."""
    m = re.search(NUMBER + r"\s*([kMG]?)\s*" + re.escape(unit) + "/s", text)
    if not m:
        return None
    return Figure(float(m.group(1)) * {"": 1, "k": 1e3, "M": 1e6, "G": 1e9}[m.group(2)], unit)


def ms_after(text, label):
    """A bare number of milliseconds printed after `label`."""
    m = re.search(re.escape(label) + r"\S*\s+" + NUMBER, text)
    return Figure(float(m.group(1)) * 1e-3) if m else None


def number_after(text, pattern):
    m = re.search(pattern + r"\s*" + NUMBER, text)
    return float(m.group(1)) if m else None


def median_time(text):
    return time_in(text, "median")


# ---- each benchmark's rows

def append_rows(out):
    r = runs(out)
    memcpy = seconds(find(r, r"^BM_Memcpy"))
    return [Row("append 4 MiB event, loss detection and fill", seconds(find(r, r"^BM_AppendDemodDetectFill(/|$)")),
                "memcpy", memcpy),
            Row("append 4 MiB event after a loss", seconds(find(r, r"^BM_AppendDemodDetectFillAfterLoss")), "memcpy",
                memcpy)]


def transfer_rows(out):
    r = runs(out)
    rows = []
    for name, b in matching(r, r"^BM_(TransferChunk|MoveFirstChunkData)/"):
        what = "chunk transfer" if "Transfer" in name else "first chunk's data moved"
        rows.append(Row("%s, %s samples" % (what, count_text(arg(name))), seconds(b), "copy",
                        seconds(find(r, r"^BM_CopyChunk/%d(/|$)" % arg(name)))))
    return rows


def resample_rows(out):
    interp = time_in(line(out, r"^numpy\.interp"))
    return [Row("grid resampling, %s, 10^7 samples" % what, time_in(line(out, pattern)), "numpy.interp", interp)
            for what, pattern in (("linear", r"^BM_ResampleLinear"), ("fast path", r"^BM_ResampleFastPath"))]


def client_receive_rows(out):
    r = runs(out)
    rows = []
    for name, b in matching(r, r"^BM_Engine"):
        source = re.match(r"BM_Engine(\w+?)(/|$)", name).group(1)
        plain = find(r, r"^BM_PlainReader%s/%d(/|$)" % (source, arg(name)))
        # The Python simulator makes the records as it sends them: its rate, not the client's.
        label = ("from the simulator, which it measures more than the library" if source == "FromSimulator"
                 else "from a loopback sender")
        rows.append(Row("client receive, %s, %s" % (records_text(arg(name)), label), rate(b, "records/s", "records"),
                        "plain recv()", rate(plain, "records/s", "records")))
    return rows


def scope_unpack_rows(out):
    rows = []
    for bits, numpy_rate, cpp_rate in re.findall(r"^(\d+)-bit\s+" + NUMBER + r"\s+(\S+)", out, re.M):
        cpp = Figure(float(cpp_rate), "samples") if re.fullmatch(NUMBER, cpp_rate) else None
        rows.append(Row("scope unpack, %s-bit, 2^20 samples" % bits, cpp, "numpy",
                        Figure(float(numpy_rate), "samples")))
    return rows


def vector_upload_rows(out):
    r = runs(out)
    rows = []
    for name, b in matching(r, r"VectorUpload"):
        sent = find(r, r"Sendall/%d(/|$)" % arg(name))
        size = size_text(round(b["bytes_per_second"] * seconds(b).value)) if "bytes_per_second" in b else arg(name)
        rows.append(Row("vector upload %s" % size, seconds(b), "sendall", seconds(sent), Goal(2)))
    return rows


def python_conversion_rows(out):
    r = runs(out)
    return [Row("10^6 demodulator samples into Python", seconds(find(r, r"^BM_DemodChunkToPython")),
                "np.frombuffer + copies", seconds(find(r, r"^BM_NumpyFrombuffer")))]


def module_request_rows(out):
    r = runs(out)
    return [Row("module set + execute (1 ms run step)", seconds(find(r, r"^BM_SetAndExecute")), "one run step",
                seconds(find(r, r"^BM_RunStepAlone")))]


def csv_save_rows(out):
    save = time_in(line(out, r"^BM_CSVInterfaceSave"))
    return [Row("CSV save, 10^7 samples", save, "snprintf rows", time_in(line(out, r"^BM_Snprintf"))),
            Row("CSV save, 10^7 samples", save, "numpy.savetxt", time_in(line(out, r"^numpy\.savetxt")))]


def trigger_rows(out):
    trigger = rate_in(line(out, r"^BM_EdgeTrigger"), "samples")
    return [Row("edge trigger with low-pass, 2^20 samples", trigger, "lfilter + numpy crossings",
                rate_in(line(out, r"^lfilter"), "samples"), Goal(1.0)),
            Row("edge trigger with low-pass, 2^20 samples", trigger, "plain biquad loop",
                rate_in(line(out, r"^BM_Plain"), "samples"))]


def hdf5_rows(out):
    cases = (("BM_SaveMultiChunkResults/1", "results with chunkheader records"),
             ("BM_SaveMultiChunkResults/0", "results without records"),
             ("BM_SaveStreamingAppends", "100 streaming saves, 50 nodes of 1000 samples"))
    nodes = int(number_after(out, r"result nodes:") or 200)
    rows = []
    for name, what in cases:
        if name.startswith("BM_SaveMultiChunkResults"):
            what += ", %d of 200 nodes of 500 chunks" % nodes if nodes != 200 else ", 200 nodes of 500 chunks"
        pattern = re.escape(name) + r"\s"
        rows.append(Row("HDF5 " + what, time_in(line(out, r"^C\+\+\s+" + pattern)), "h5py",
                        time_in(line(out, r"^h5py\s+" + pattern))))
    return rows


def mat_save_rows(out):
    return [Row("MAT save, 10^7 samples", time_in(line(out, r"^MATInterfaceWrapper")), "scipy.io.savemat",
                time_in(line(out, r"^scipy\.io\.savemat")))]


def mat_read_rows(out):
    read = time_in(line(out, r"^BM_MatReadCompressed"))
    return [Row("MAT read, 200 MB compressed", read, "scipy.io.loadmat", time_in(line(out, r"^scipy\.io\.loadmat"))),
            Row("MAT read, 200 MB compressed", read, "zlib inflate alone", time_in(line(out, r"^BM_Inflate")))]


def core_server_poll_rows(out):
    r = runs(out)
    goals = {65536: Goal(0.85), 1: Goal(0.5)}
    rows = []
    for name, b in matching(r, r"^BM_CoreServerPoll"):
        plain = find(r, r"^BM_PlainReader\w*/%d(/|$)" % arg(name))
        rows.append(Row("core poll, %s (median of interleaved runs)" % records_text(arg(name)),
                        rate(b, "samples/s", "samples"), "plain recv()", rate(plain, "samples/s", "samples"),
                        goals.get(arg(name))))
    return rows


def python_poll_rows(out):
    poll = rate_in(line(out, r"^qvDAQServer\.poll"), "samples")
    raw = rate_in(line(out, r"^raw socket"), "samples")
    # The second row is the raw reader against the bare loop: a figure of
    # the baseline, which the library cannot move, so it has no goal.
    return [Row("qvDAQServer.poll into numpy", poll, "raw recv_into + numpy", raw, Goal(0.5)),
            Row("raw recv_into + numpy (the baseline's own figure, no goal)", raw, "bare recv_into",
                rate_in(line(out, r"^bare"), "samples"))]


def event_statistics_rows(out):
    update = time_in(line(out, r"^BM_EventStatisticsUpdate"))
    return [Row("sweep point statistics, 4 MiB event", update, "numpy on ready columns",
                time_in(line(out, r"^numpy on ready"))),
            Row("sweep point statistics, 4 MiB event", update, "numpy with r and unwrapped phase",
                time_in(line(out, r"^numpy with"))),
            Row("sweep point statistics, 4 MiB event", update, "plain two-pass loop",
                time_in(line(out, r"^BM_PlainTwoPass")))]


def sweeper_rows(out):
    r = runs(out)
    rows = []
    for name, b in matching(r, r"^BM_SweepPoints/"):
        plain = find(r, r"^BM_PlainPointLoop/%d(/|$)" % arg(name))
        rows.append(Row("sweeper, per point, %d points" % arg(name), counter_time(b, "s_per_point", 1.0),
                        "plain loop", counter_time(plain, "s_per_point", 1.0)))
    for name, b in matching(r, r"^BM_PhaseColumnUnwrap/\d+/0(/|$)"):
        walk = find(r, r"^BM_PlainPhaseWalkEveryPoint/%d(/|$)" % arg(name))
        if walk:
            rows.append(Row("phase column unwrap, per point, %d points" % arg(name),
                            counter_time(b, "s_per_point", 1.0), "walk the column every point",
                            counter_time(walk, "s_per_point", 1.0)))
    return rows


def elf_write_rows(out):
    return [Row("program image write, 16 M samples", ms_after(out, "BM_ElfWrite"),
                "numpy clip/round/astype/tofile", ms_after(out, "numpy clip/round/astype/tofile"), Goal(1.5))]


def csv_read_rows(out):
    return [Row("text waveform read cold, 10^6 lines", ms_after(out, "BM_CsvReadCold"), "numpy.loadtxt",
                ms_after(out, "numpy.loadtxt"), Goal(1.0)),
            Row("text waveform read, cache hit", ms_after(out, "BM_CsvReadHit"), "np.fromfile + hashlib.sha1",
                ms_after(out, "np.fromfile + hashlib.sha1"), Goal(2.0))]


def sequence_parse_rows(out):
    r = runs(out)
    # In statement mixes: the Python program needs fewer lines for the same statements.
    return [Row("sequencer program parse, 10^5 lines", rate(find(r, r"^BM_SequenceParse"), "mixes", "mixes"),
                "CPython compile() of the same statement mix", rate(find(r, r"^BM_PythonCompile"), "mixes", "mixes"))]


def roots_rows(out):
    rows = []
    for degree, text in re.findall(r"^degree\s+(\d+):(.*)$", out, re.M):
        rows.append(Row("roots of 100 polynomials of degree %s" % degree, time_in(text, r"(?<![.\w])roots\b"),
                        "numpy.roots", time_in(text, r"numpy\.roots"), Goal(1.0)))
    return rows


def python_sets_rows(out):
    return [Row("qvDAQServer.set of 1000 pairs (median)", median_time(line(out, r"^set\(list")),
                "1000 asyncSetDouble + sync", median_time(line(out, r"asyncSetDouble")))]


def scope_average_rows(out):
    average = time_in(line(out, r"^BM_ScopeMovingAverage"))
    return [Row("scope moving average, 2 x 2^20 samples", average, "numpy scale, slice shift, blend",
                time_in(line(out, r"^numpy")), Goal(1.0)),
            Row("scope moving average, 2 x 2^20 samples", average, "plain scale-and-blend loop",
                time_in(line(out, r"^BM_Plain")))]


def zoomfft_rows(out):
    rows = []
    for bits in re.findall(r"^numpy fft.*2\^(\d+)", out, re.M):
        rows.append(Row("zoom FFT, 2^%s samples" % bits, time_in(line(out, r"^BM_BinaryFFT\w*/%s\b" % bits)),
                        "numpy.fft.fft(s * hanning)", time_in(line(out, r"^numpy fft.*2\^%s\b" % bits)), Goal(1.0)))
    return rows


def acquisition_rows(out):
    rows = []
    for name, text in re.findall(r"^(BM_\S+)(.*)$", out, re.M):
        if "numpy" not in text:
            continue
        if name.startswith("BM_FFTWorkerJob"):
            what = "acquisition FFT job, 2^%s columns" % name.split("/")[-1]
            baseline = "numpy.fft.rfft(x * w), Hann window w made once"
        else:
            what, baseline = "acquisition resampler, 10^6 columns", "numpy.interp"
        # The script's ratio: its figures of small sizes are rounded to the microsecond.
        ratio = number_after(text, r"ms\s+") if "x numpy" in text else None
        rows.append(Row(what, time_in(text, r"C\+\+"), baseline, time_in(text, "numpy"), Goal(1.0), ratio))
    plain = time_in(line(out, r"^BM_PlainInterpolationLoop"), r"C\+\+")
    if plain:
        resampler = time_in(line(out, r"^BM_DataResamplerLinear"), r"C\+\+")
        rows.append(Row("acquisition resampler, 10^6 columns", resampler, "plain interpolation loop", plain))
        rows.append(Row("acquisition resampler into a reused row, 10^6 columns",
                        time_in(line(out, r"^BM_DataResamplerReusedRow"), r"C\+\+"), "plain interpolation loop",
                        plain))
    new_row = time_in(line(out, r"^BM_DataResamplerNewRow"), r"C\+\+")
    if new_row:
        # A module's first trigger: no row of an earlier one to take.
        rows.append(Row("acquisition resampler into a new row, 10^6 columns", new_row, "numpy.interp",
                        time_in(line(out, r"^BM_DataResamplerLinear"), "numpy")))
    return rows


def waveform_functions_rows(out):
    rows = []
    for label, text in re.findall(r"^(\w+(?: \(\w+\))?)\s+numpy(.*)$", out, re.M):
        name, _, variant = label.partition(" (")
        baseline = "numpy" + (" " + variant.rstrip(")") if variant else "")
        rows.append(Row("waveform %s, 10^7 samples" % name, time_in(text, "generator"), baseline, time_in(text),
                        Goal(1.5)))
    return rows


def pid_advise_rows(out):
    advise = line(out, r"^advise \(")
    count = re.search(r"(\d+) cost evaluations", advise)
    return [Row("PID advisor advise, %s cost evaluations (median)" % (count.group(1) if count else "?"),
                median_time(advise),
                "scipy.signal.step runs", median_time(line(out, r"scipy\.signal\.step")), Goal(1.0))]


def node_tree_apply_rows(out):
    r = runs(out)
    rows = []
    for variant in ("cached", "resident"):
        sizes = sorted((arg(name), b) for name, b in matching(r, r"^BM_PlaceAndApply/%s/" % variant))
        if len(sizes) > 1:
            (small, first), (large, last) = sizes[0], sizes[-1]
            rows.append(Row("waveform placement, %s, per play, %d plays" % (variant, large),
                            counter_time(last, "us_per_play", 1e-6), "same at %d plays" % small,
                            counter_time(first, "us_per_play", 1e-6), Goal(2.0)))
    return rows


def compile_rows(out):
    r = runs(out)
    sizes = sorted((arg(name), b) for name, b in matching(r, r"^BM_CompileWaveforms/"))
    if len(sizes) < 2:
        return []
    (small, first), (large, last) = sizes[0], sizes[-1]
    return [Row("compile, per waveform, %d waveforms (median of 3)" % large,
                counter_time(last, "us_per_waveform", 1e-6), "same at %d waveforms" % small,
                counter_time(first, "us_per_waveform", 1e-6), Goal(1.5))]


def awg_upload_rows(out):
    # The ratio leaves out the module's fixed pauses (status lines, progress polls, one idle run step).
    without = re.search(NUMBER + r"x \(median\)", line(out, r"^without"))
    return [Row("AWG elf/upload of 64 MiB to the simulator, which it measures more than the library (median; "
                "ratio without the fixed pauses)",
                median_time(line(out, r"^elf/upload")), "setVector of the same bytes",
                median_time(line(out, r"^setVector")), Goal(1.2), float(without.group(1)) if without else None)]


def elf_checksum_rows(out):
    text = line(out, r"^crc_hqx")
    return [Row("image checksum, 256 MB", time_in(text, "elfChecksum"), "binascii.crc_hqx", time_in(text),
                Goal(1.0))]


def device_settings_rows(out):
    return [Row("device settings load, 5000 nodes, into the simulator, which it measures more than the library "
                "(median)", median_time(line(out, r"^load of")),
                "5000 asyncSetDouble + 2 syncs", median_time(line(out, r"asyncSetDouble")), Goal(1.5))]


def precompensation_rows(out):
    rows = []
    for name, text in re.findall(r"^(forward|backward|both)\s*:(.*)$", out, re.M):
        baseline = re.match(r"\s*(.*?)\s+" + NUMBER + r"\s*ms", text)
        what = "both waves" if name == "both" else name + " wave"
        label = "scipy " + (baseline.group(1) if baseline else "?") + (", both" if name == "both" else "")
        rows.append(Row("precompensation, %s, 10^7 samples" % what, time_in(text, "advisor"), label, time_in(text),
                        Goal(1.0)))
    return rows


def precompensation_advisor_rows(out):
    return [Row("precompensation advisor wave of 10^7 samples, set + get (median)",
                median_time(line(out, r"^set \+ get")), "numpy columns and copy",
                median_time(line(out, r"^numpy")), Goal(3.0))]


# ---- the jobs, in the order of the table

@dataclass
class Job:
    name: str
    command: List[str]
    rows: Callable[[str], List[Row]]


def program(name, *args):
    return ["{build}/bench/" + name, "--benchmark_format=json", *args]


def script(name, *args):
    return [sys.executable, os.path.join(HERE, name), *args]


def beside(name, cpp, *args):
    return script(name, "--cpp", "{build}/bench/" + cpp, *args)


JOBS = [
    Job("append", program("bench_append"), append_rows),
    Job("transfer", program("bench_transfer"), transfer_rows),
    Job("resample", beside("bench_resample_numpy.py", "bench_resample"), resample_rows),
    Job("client_receive", program("bench_client_receive"), client_receive_rows),
    Job("scope_unpack", beside("bench_scope_unpack_numpy.py", "bench_scope_unpack"), scope_unpack_rows),
    Job("vector_upload", program("bench_vector_upload", "--benchmark_repetitions=9",
                                 "--benchmark_enable_random_interleaving=true",
                                 "--benchmark_report_aggregates_only=true"), vector_upload_rows),
    Job("python_conversion", program("bench_python_conversion"), python_conversion_rows),
    Job("module_request", program("bench_module_request"), module_request_rows),
    Job("csv_save", beside("bench_csv_save_numpy.py", "bench_csv_save"), csv_save_rows),
    Job("trigger", beside("bench_trigger_numpy.py", "bench_trigger"), trigger_rows),
    Job("hdf5_save", beside("bench_hdf5_save_h5py.py", "bench_hdf5_save", "--result-nodes", str(HDF5_RESULT_NODES)),
        hdf5_rows),
    Job("mat_save", beside("bench_mat_save_scipy.py", "bench_mat_save"), mat_save_rows),
    Job("mat_read", beside("bench_mat_read_scipy.py", "bench_mat_read"), mat_read_rows),
    Job("core_server_poll", program("bench_core_server_poll", "--benchmark_repetitions=9",
                                    "--benchmark_enable_random_interleaving=true",
                                    "--benchmark_report_aggregates_only=true"), core_server_poll_rows),
    Job("python_poll", script("bench_python_poll.py"), python_poll_rows),
    Job("event_statistics", beside("bench_event_statistics_numpy.py", "bench_event_statistics"),
        event_statistics_rows),
    Job("sweeper", program("bench_sweeper"), sweeper_rows),
    Job("elf_write", beside("bench_elf_write_numpy.py", "bench_elf_write"), elf_write_rows),
    Job("csv_read", beside("bench_csv_read_numpy.py", "bench_csv_read"), csv_read_rows),
    Job("sequence_parse", program("bench_sequence_parse"), sequence_parse_rows),
    Job("roots", beside("bench_roots_numpy.py", "bench_roots"), roots_rows),
    Job("python_sets", script("bench_python_sets.py"), python_sets_rows),
    Job("scope_average", beside("bench_scope_average_numpy.py", "bench_scope_average"), scope_average_rows),
    Job("zoomfft", beside("bench_zoomfft_numpy.py", "bench_zoomfft"), zoomfft_rows),
    Job("acquisition", beside("bench_acquisition_numpy.py", "bench_acquisition"), acquisition_rows),
    Job("waveform_functions", beside("bench_waveform_functions_numpy.py", "bench_waveform_functions"),
        waveform_functions_rows),
    Job("pid_advise", script("bench_pid_advise.py"), pid_advise_rows),
    Job("node_tree_apply", program("bench_node_tree_apply"), node_tree_apply_rows),
    Job("compile", program("bench_compile", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"),
        compile_rows),
    Job("awg_upload", script("bench_awg_upload.py"), awg_upload_rows),
    Job("elf_checksum", beside("bench_elf_checksum_binascii.py", "bench_elf_checksum"), elf_checksum_rows),
    Job("device_settings_load", script("bench_device_settings_load.py"), device_settings_rows),
    Job("precompensation", beside("bench_precompensation_scipy.py", "bench_precompensation"), precompensation_rows),
    Job("precompensation_advisor", script("bench_precompensation_advisor.py"), precompensation_advisor_rows),
]

HEADER = ["Benchmark", "Project", "Baseline", "Baseline figure", "Ratio", "Ratio of", "Goal"]


def job_results(job, directory):
    """The job's rows and None; None and what went wrong; or no rows and
    None where the job did not run."""
    failed = os.path.join(directory, job.name + ".failed")
    if os.path.exists(failed):
        with open(failed) as f:
            reason = f.read().strip().splitlines()
        return None, "failed: " + (reason[-1] if reason else "?")
    path = os.path.join(directory, job.name + ".out")
    if not os.path.exists(path):
        return [], None
    with open(path) as f:
        out = f.read()
    try:
        rows = job.rows(out)
    except BenchmarkError as e:
        return None, "failed: %s" % e
    except (ValueError, KeyError) as e:
        return None, "unreadable output: %s" % e
    return (rows, None) if rows else (None, "no cases found")


def problem_cells(job, problem, width):
    return [job.name, problem] + [DASH] * (width - 2)


def job_rows(job, directory):
    """The job's rows, a row saying it failed, or none where it did not run."""
    rows, problem = job_results(job, directory)
    if problem:
        return [problem_cells(job, problem, len(HEADER))]
    return [row.cells() for row in rows]


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return "\n".join(lines + ["| " + " | ".join(cells) + " |" for cells in rows])


def table(directory):
    return markdown(HEADER, [cells for job in JOBS for cells in job_rows(job, directory)])


# ---- several runs

RUNS_HEADER = ["Benchmark", "Project: median (min–max)", "Baseline", "Baseline figure: median (min–max)",
               "Ratio: median", "Ratio: min–max", "Ratio of", "Goal"]


def spread_text(figures):
    """The median figure and, where the runs differ, their range."""
    if not figures:
        return DASH
    unit = figures[0].unit
    values = [f.value for f in figures]
    text = Figure(statistics.median(values), unit).text()
    if min(values) != max(values):
        text += " (%s–%s)" % (Figure(min(values), unit).text(), Figure(max(values), unit).text())
    return text


def aggregate_cells(rows):
    """One case over the runs; `rows` has None for a run without it."""
    present = [row for row in rows if row is not None]
    first = present[0]
    ratios = [row.ratio if row is not None else None for row in rows]
    known = [r for r in ratios if r is not None]
    ratio_range = DASH
    if known:
        ratio_range = "%s–%s" % (ratio_text(min(known)), ratio_text(max(known)))
        if len(known) < len(rows):
            ratio_range += " (%d of %d runs)" % (len(known), len(rows))
    return [first.case, spread_text([row.project for row in present if row.project]), first.baseline_name,
            spread_text([row.baseline for row in present if row.baseline]),
            ratio_text(statistics.median(known)) if known else DASH, ratio_range, first.kind,
            first.goal.runs_text(first.kind, ratios) if first.goal else DASH]


def aggregate_rows(job, directories):
    """The job's cases over the runs that ran it, matched by case, baseline
    and order; a run where it failed counts as a run without its figures."""
    results = [job_results(job, directory) for directory in directories]
    ran = [(rows, problem) for rows, problem in results if rows or problem]
    cases = OrderedDict()
    for run, (rows, _) in enumerate(ran):
        seen = {}
        for row in rows or []:
            key = (row.case, row.baseline_name)
            seen[key] = seen.get(key, -1) + 1
            cases.setdefault(key + (seen[key],), [None] * len(ran))[run] = row
    if not cases:
        problems = [problem for _, problem in ran if problem]
        return [problem_cells(job, problems[0], len(RUNS_HEADER))] if problems else []
    out = [aggregate_cells(rows) for rows in cases.values()]
    problems = ["run %d %s" % (run + 1, problem) for run, (_, problem) in enumerate(ran) if problem]
    if problems:
        out.append(problem_cells(job, "; ".join(problems), len(RUNS_HEADER)))
    return out


def runs_table(directories):
    return markdown(RUNS_HEADER, [cells for job in JOBS for cells in aggregate_rows(job, directories)])


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("commands", "table", "runs") or (
            sys.argv[1] != "runs" and len(sys.argv) != 3):
        sys.exit(__doc__)
    if sys.argv[1] == "commands":
        for job in JOBS:
            print("\t".join([job.name] + [word.format(build=sys.argv[2]) for word in job.command]))
    elif sys.argv[1] == "table":
        print(table(sys.argv[2]))
    else:
        print(runs_table(sys.argv[2:]))


if __name__ == "__main__":
    main()
