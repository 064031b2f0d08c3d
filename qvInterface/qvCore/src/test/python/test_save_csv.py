"""CSV result directories through the save hook: file names, rows of every
element type, rollover, chunk-header files, structure.xml (read with
xml.etree), the directory reader, locales and the refused inputs. numpy
reads the written data back as the oracle."""

import csv
import io
import re
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import savehook

DEMOD = "/dev8/demods/0/sample"
EXAMPLE = {"timestamp": [5], "x": [0.5], "y": [-0.25], "frequency": [1234567.891], "phase": [0.0], "dio": [3],
           "trigger": [0], "auxin0": [1.0], "auxin1": [2.0]}


def save(tmp_path, tree=None, **options):
    options.setdefault("name", "N")
    return savehook.save("csv", tree, directory=str(tmp_path), **options)


def lines(path):
    return path.read_text().split("\n")[:-1]


def structure(path):
    return ET.parse(path / "structure.xml").getroot()


# ---- names, rows and numbers ----

def test_demodulator_node_gives_the_named_file_header_row_and_example_row(tmp_path):
    # Seven chunks come first, so the example sample is in chunk 7.
    chunks = [{"samples": {"timestamp": [i]}} for i in range(7)] + [{"samples": EXAMPLE}]
    answer = save(tmp_path, {DEMOD: {"type": "qvDemodSample", "chunks": chunks}}, sequence=7)
    assert [f["path"] for f in answer["files"]] == ["N_007/dev8_demods_0_sample_00000.csv", "N_007/structure.xml"]
    rows = lines(tmp_path / "N_007/dev8_demods_0_sample_00000.csv")
    assert rows[0] == "chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1"
    assert rows[8] == "7;5;0.5;-0.25;1234567.891;0;3;0;1;2"
    assert answer["result"]["bytesWritten"] == answer["files"][0]["bytes"]


def test_double_node_numbers_and_a_four_digit_sequence(tmp_path):
    save(tmp_path, {"/dev8/value": {"type": "CoreDouble",
                                    "chunks": [{"samples": {"timestamp": [1000, 1001], "value": [1234567.891, 0.125]}}]}},
         sequence=1234)
    assert lines(tmp_path / "N_1234/dev8_value_00000.csv") == ["chunk;timestamp;value", "0;1000;1.23457e+06",
                                                               "0;1001;0.125"]


def cells(*values):
    return ";".join(str(v) for v in values)


SCOPE_FIELDS = {"timestamp": [5, 6], "triggertimestamp": [3, 4], "dt": [1e-9, 2e-9],
                "channelenable": [[1, 0, 0, 0], [1, 1, 0, 0]], "channelinput": [[0, 1, 2, 3], [1, 1, 1, 1]],
                "triggerenable": [1, 0], "triggerinput": [2, 3], "channelbwlimit": [[1, 0, 1, 0], [0, 0, 0, 0]],
                "channelmath": [[0, 0, 0, 0], [1, 2, 3, 4]], "channelscaling": [[0.5, 1, 1, 1], [1, 1, 1, 2]],
                "channeloffset": [[0.25, 0, 0, 0], [0, 0, 0, -1]], "sequencenumber": [7, 8], "segmentnumber": [0, 1],
                "totalsegments": [1, 2], "blocknumber": [0, 3], "totalsamples": [4, 3], "datatransfermode": [0, 1],
                "blockmarker": [1, 0], "flags": [0, 4], "sampleformat": [0, 2], "samplecount": [4, 3],
                "wave16": [[1, -2, 3, -4], []], "waveFloat": [[], [0.5, -1.5, 1234567.891]]}
SCOPE_HEADER = ("chunk;timestamp;triggertimestamp;dt;" +
                ";".join(f"{name}_{i}" for name in ("channelenable", "channelinput") for i in range(4)) +
                ";triggerenable;triggerinput;" +
                ";".join(f"{name}_{i}" for name in ("channelbwlimit", "channelmath", "channelscaling",
                                                     "channeloffset") for i in range(4)) +
                ";sequencenumber;segmentnumber;totalsegments;blocknumber;totalsamples;datatransfermode;"
                "blockmarker;flags;sampleformat;samplecount;wave;;;")

# Element type, its samples and the data file it gives: every layout.
LAYOUTS = [
    ("CoreString", {"timestamp": [1, 2], "value": ["abc", "a;b \"q\""]},
     ["chunk;timestamp;value", "0;1;abc", '0;2;"a;b ""q"""']),
    ("std::string", {"value": ["xyz"]}, ["chunk;value", "0;xyz"]),
    ("CoreInteger", {"timestamp": [1], "value": [-5]}, ["chunk;timestamp;value", "0;1;-5"]),
    ("unsigned long", {"value": [2**64 - 1]}, ["chunk;value", "0;18446744073709551615"]),
    ("qvDemodSample", EXAMPLE,
     ["chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1", "0;5;0.5;-0.25;1234567.891;0;3;0;1;2"]),
    ("qvAuxInSample", {"timestamp": [1], "ch0": [0.5], "ch1": [-1.5]}, ["chunk;timestamp;ch0;ch1", "0;1;0.5;-1.5"]),
    ("qvDioSample", {"timestamp": [1], "dio": [255]}, ["chunk;timestamp;bits", "0;1;255"]),
    ("CoreDouble", {"timestamp": [1000], "value": [0.125]}, ["chunk;timestamp;value", "0;1000;0.125"]),
    ("CoreComplex", {"timestamp": [1], "real": [1.0], "imag": [-2.0]}, ["chunk;timestamp;real;imag", "0;1;1;-2"]),
    ("qvTreeChanged", {"timestamp": [1], "action": [2], "name": ["/dev8/a"]},
     ["chunk;timestamp;action;name", "0;1;2;/dev8/a"]),
    ("CoreAsyncReply", {"timestamp": [1], "sampletimestamp": [2], "command": [3], "resultcode": [2**32 - 1],
                        "tag": [5]},
     ["chunk;timestamp;sampletimestamp;command;resultcode;tag", "0;1;2;3;-1;5"]),
    ("CoreImpedanceSample", {"timestamp": [1], "realz": [50.0], "imagz": [-20.0], "frequency": [1234567.891],
                             "phase": [0.5], "flags": [3], "trigger": [1], "param0": [1.0], "param1": [2.0],
                             "drive": [0.1], "bias": [0.0]},
     ["chunk;timestamp;realz;imagz;freq;phase;flags;trigger;param0;param1;drive;bias",
      "0;1;50;-20;1234567.891;0.5;3;1;1;2;0.1;0"]),
    ("CoreCounterSample", {"timestamp": [1], "counter": [-1], "trigger": [2]},
     ["chunk;timestamp;counter;trigger", "0;1;-1;2"]),
    ("CoreTriggerSample", {"timestamp": [1], "sampletick": [2], "trigger": [3], "missedtriggers": [4],
                           "awgtrigger": [5], "dio": [6], "sequenceindex": [7]},
     ["chunk;timeStamp;sampleTick;trigger;missedTriggers;awgTrigger;dio;sequenceIndex", "0;1;2;3;4;5;6;7"]),
    ("qvPwaWave", {"timestamp": [1], "samplecount": [10], "frequency": [1234567.891], "harmonic": [2],
                   "inputselect": [3], "oscselect": [4], "mode": [5], "type": [6], "overflow": [7],
                   "commensurable": [1],
                   "bins": [{"binphase": [0.0, 0.5, 1.0], "x": [1.0, 2.0, 3.0], "y": [4.0, 5.0, 6.0],
                             "countbin": [7, 8, 9]}]},
     ["chunk;timestamp;samplecount;frequency;harmonic;inputselect;oscselect;mode;type;overflow;commensurable",
      "0;1;10;1234567.891;2;3;4;5;6;7;1", "0;1;3;binphase;0;0.5;1", "0;1;3;x;1;2;3", "0;1;3;y;4;5;6",
      "0;1;3;countbin;7;8;9"]),
    ("qvScopeWave", SCOPE_FIELDS,
     [SCOPE_HEADER,
      cells(0, 5, 3, "1e-09", 1, 0, 0, 0, 0, 1, 2, 3, 1, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 0.25, 0, 0, 0,
            7, 0, 1, 0, 4, 0, 1, 0, 0, 4, 1, -2, 3, -4),
      cells(0, 6, 4, "2e-09", 1, 1, 0, 0, 1, 1, 1, 1, 0, 3, 0, 0, 0, 0, 1, 2, 3, 4, 1, 1, 1, 2, 0, 0, 0, -1,
            8, 1, 2, 3, 3, 1, 0, 4, 2, 3, 0.5, -1.5, "1.23457e+06")]),
    ("CoreSweeperWave", {"timestamp": [1], "samplecount": [2],
                         "doubleColumns": [{"x": [0.5, 0.25], "grid": [1234567.891, 2.0]}],
                         "unsignedColumns": [{"count": [3, 4]}]},
     ["chunk;timestamp;size;fieldname;;", "0;1;2;grid;1234567.891;2", "0;1;2;x;0.5;0.25", "0;1;2;count;3;4"]),
    ("CoreSpectrumWave", {"timestamp": [1], "samplecount": [2],
                          "doubleColumns": [{"grid": [1234567.891, 1.0], "filter": [1.0, 2.0]}],
                          "unsignedColumns": [{"n": [1, 2]}]},
     ["chunk;timestamp;size;fieldname;;", "0;1;2;filter;1;2", "0;1;2;grid;1.23457e+06;1"]),
    ("CoreAdvisorWave", {"timestamp": [1], "samplecount": [2],
                         "columns": [{"grid": [1.0, 2.0], "x": [0.5, 0.25], "y": [-1.0, 1.0]}]},
     ["chunk;timestamp;size;fieldname;;", "0;1;2;grid;1;2", "0;1;2;x;0.5;0.25", "0;1;2;y;-1;1"]),
    ("CoreVectorData", {"timestamp": [1, 2, 3, 4, 5, 6], "elementType": [0, 1, 4, 6, 6, 9],
                        "data": [[65, 7], [1, 65535], [0.5], "hi;x", "", ""]},
     ["chunk;timestamp;size;vector", "0;1;2;65;7", "0;2;2;1;65535", "0;3;1;0.5", '0;4;1;"hi;x"', "0;5;0;",
      "0;6;0;"]),
]


@pytest.mark.parametrize("element_type, samples, expected", LAYOUTS, ids=[c[0] for c in LAYOUTS])
def test_every_layout_writes_its_header_and_rows(tmp_path, element_type, samples, expected):
    save(tmp_path, {"/dev8/node": {"type": element_type, "chunks": [{"samples": samples}]}})
    assert lines(tmp_path / "N_000/dev8_node_00000.csv") == expected


def test_scope_node_without_timestamps_has_the_short_layout(tmp_path):
    save(tmp_path, {"/dev8/scopes/0/wave": {
        "type": "qvScopeWave", "timestamped": False,
        "chunks": [{"samples": {"timestamp": [5], "dt": [1e-9], "channelinput": [[2, 0, 0, 0]],
                                "triggerinput": [3], "channelbwlimit": [[1, 0, 0, 0]], "sampleformat": [2],
                                "wave16": [[10, -20]], "waveFloat": [[9.0]]}}]}})
    assert lines(tmp_path / "N_000/dev8_scopes_0_wave_00000.csv") == [
        "chunk;timestamp;dt;scopechannel;triggerchannel;bwlimit;samplecount;wave;", "0;5;1e-09;2;3;1;2;10;-20"]


def test_scope_wave_of_format_three_writes_no_samples_and_logs(tmp_path):
    fields = {k: [v[0]] for k, v in SCOPE_FIELDS.items()}
    fields["sampleformat"] = [3]
    answer = save(tmp_path, {"/dev8/scope": {"type": "qvScopeWave", "chunks": [{"samples": fields}]}})
    header, row = lines(tmp_path / "N_000/dev8_scope_00000.csv")
    assert header == SCOPE_HEADER[:-3]
    assert row.endswith(";0;3;")
    assert answer["log"].count([4, "Unknown scope sample format 3 in CSVFile."]) == 2


def test_value_node_with_only_empty_chunks_writes_its_last_value_once(tmp_path):
    save(tmp_path, {"/dev8/v": {"type": "CoreInteger", "last": {"timestamp": 9, "value": -3},
                                "chunks": [{"count": 0}, {"count": 0}]}})
    assert lines(tmp_path / "N_000/dev8_v_00000.csv") == ["chunk;timestamp;value", "0;9;-3"]
    node = structure(tmp_path / "N_000").find("N_000/node")
    assert (node.findtext("chunk_count"), node.findtext("chunk_size")) == ("1", "1")


# ---- rollover and chunk-header files ----

def test_sample_1048576_of_a_file_starts_the_next_file_with_its_own_header(tmp_path):
    count = 1048576
    save(tmp_path, {DEMOD: {"type": "qvDemodSample", "chunks": [{"count": count, "samples": {
        "timestamp": {"start": 0, "step": 1}, "x": {"start": 0.0, "step": 1.0}}}]}})
    first = tmp_path / "N_000/dev8_demods_0_sample_00000.csv"
    second = tmp_path / "N_000/dev8_demods_0_sample_00001.csv"
    stamps = np.loadtxt(first, delimiter=";", skiprows=1, usecols=(1, 2), dtype=np.float64)
    assert len(stamps) == count - 1
    np.testing.assert_array_equal(stamps[:, 0], np.arange(count - 1))
    np.testing.assert_array_equal(stamps[:, 1], np.char.mod("%.6g", np.arange(count - 1.0)).astype(float))
    assert lines(second) == ["chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1",
                             "0;1048575;1.04858e+06;nan;nan;nan;0;0;nan;nan"]
    node = structure(tmp_path / "N_000").find("N_000/node")
    assert node.findtext("files") == "dev8_demods_0_sample_00000.csv dev8_demods_0_sample_00001.csv"
    assert (node.findtext("file_count"), node.findtext("chunk_size")) == ("2", str(count))


def test_multi_chunk_node_gets_a_chunk_header_file_with_one_row_per_chunk(tmp_path):
    chunks = [{"samples": {"timestamp": {"start": 10 * c, "step": 1}, "x": {"all": float(c)}}, "count": c + 1,
               "trigger": c, "header": {"systemtime": 1558094703000000 + c, "name": f"run {c}", "gridcols": 3,
                                        "gridmode": c, "center": 1e6}}
              for c in range(3)]
    save(tmp_path, {DEMOD: {"type": "qvDemodSample", "multichunk": True, "chunks": chunks}})
    with open(tmp_path / "N_000/dev8_demods_0_sample_header_00000.csv", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    assert len(rows[0]) == 36 and rows[0][:3] == ["chunk_number", "chunk_size", "last_timestamp"]
    assert rows[0][35] == "grid_nenbw"
    table = np.array([[int(r[0]), int(r[1]), int(r[9]), int(r[10])] for r in rows[1:]])
    np.testing.assert_array_equal(table, [[0, 1, 0, 1558094703000000], [1, 2, 1, 1558094703000001],
                                          [2, 3, 2, 1558094703000002]])
    assert [r[16] for r in rows[1:]] == ["run 0", "run 1", "run 2"]
    assert [r[25] for r in rows[1:]] == ["off", "nearest", "linear"]
    assert {r[34] for r in rows[1:]} == {"1e+06"}
    data = np.loadtxt(tmp_path / "N_000/dev8_demods_0_sample_00000.csv", delimiter=";", skiprows=1,
                      usecols=(0, 1, 2))
    np.testing.assert_array_equal(data, [[0, 0, 0], [1, 10, 1], [1, 11, 1], [2, 20, 2], [2, 21, 2], [2, 22, 2]])
    node = structure(tmp_path / "N_000").find("N_000/node")
    assert node.findtext("header_files") == "dev8_demods_0_sample_header_00000.csv"
    assert (node.findtext("chunk_count"), node.findtext("chunk_size")) == ("3", "1 2 3")


# ---- structure.xml ----

DEMOD_SIGNALS = [("col1", "chunk", "uint64", "-"), ("col2", "timestamp", "uint64", "ts"),
                 ("col3", "in-phase value", "double", "x"), ("col4", "out-of-phase value", "double", "y"),
                 ("col5", "frequency", "double", "freq"), ("col6", "oscillator phase", "double", "phase"),
                 ("col7", "digital", "uint32", "bits"), ("col8", "trigger", "uint32", "trigger"),
                 ("col9", "aux input 1", "double", "auxin0"), ("col10", "aux input 2", "double", "auxin1")]


def signals(node):
    return [(c.tag, c.get("name"), c.get("datatype"), c.get("signal")) for c in node.find("signals")]


def test_structure_file_holds_the_header_first_then_the_node(tmp_path):
    save(tmp_path, {DEMOD: {"type": "qvDemodSample", "chunks": [{"samples": EXAMPLE}, {"samples": EXAMPLE}]}},
         sequence=7)
    text = (tmp_path / "N_007/structure.xml").read_text()
    assert text.startswith('<?xml version="1.0" encoding="utf-8"?>')
    root = ET.fromstring(text)
    assert root.tag == "root" and [child.tag for child in root] == ["header", "N_007"]
    header = root.find("header")
    assert [child.tag for child in header] == ["version", "date", "sessionID", "author", "description"]
    assert header.findtext("version") == "1"
    assert re.fullmatch(r"\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2}",
                        header.findtext("date"))
    assert (header.findtext("sessionID"), header.findtext("author"), header.findtext("description")) == \
        ("sessionID", "Valtor Instruments AG", "Corvane Data Structure")
    [node] = root.find("N_007")
    assert node.tag == "node" and node.get("key") == DEMOD
    assert [child.tag for child in node] == ["type", "files", "header_files", "file_count", "chunk_count",
                                             "chunk_size", "signals"]
    assert node.find("type").get("description") == "demod sample"
    assert node.findtext("files") == "dev8_demods_0_sample_00000.csv"
    assert not node.findtext("header_files")
    assert (node.findtext("file_count"), node.findtext("chunk_count"), node.findtext("chunk_size")) == ("1", "2", "1 1")
    assert signals(node) == DEMOD_SIGNALS


SIGNALS = {
    "CoreTriggerSample": ("trigger sample", [("col3", "sample tick", "uint64", "tick"),
                                             ("col4", "trigger", "uint32", "trigger"),
                                             ("col5", "missed triggers", "uint32", "missedtriggers"),
                                             ("col6", "awg trigger", "uint32", "awgtrigger"),
                                             ("col7", "dio", "uint32", "dio"),
                                             ("col8", "sequence index", "uint32", "sequenceindex")]),
    "CoreCounterSample": ("counter sample", [("col3", "counter", "int32", "counter"),
                                             ("col4", "trigger", "uint32", "trigger")]),
    "CoreImpedanceSample": ("impedance sample", [
        ("col3", "in-phase value", "double", "realz"), ("col4", "out-of-phase value", "double", "imagz"),
        ("col5", "frequency", "double", "freq"), ("col6", "oscillator phase", "double", "phase"),
        ("col7", "flags", "uint32", "flags"), ("col8", "trigger", "uint32", "trigger"),
        ("col9", "parameter 1", "double", "param0"), ("col10", "parameter 2", "double", "param1"),
        ("col11", "drive", "double", "drive"), ("col12", "bias", "double", "bias")]),
    "CoreAsyncReply": ("CoreAsyncReply", [("col3", "sampletimestamp", "uint64", "samplets"),
                                          ("col4", "command", "uint32", "command"),
                                          ("col5", "resultcode", "uint32", "resultcode"),
                                          ("col6", "tag", "uint32", "tag")]),
    "qvTreeChanged": ("qvTreeChanged", [("col3", "action", "uint32", "action"), ("col4", "name", "string", "name")]),
    "qvDioSample": ("qvDio sample", [("col3", "value", "uint32", "bits")]),
    "qvAuxInSample": ("qvAuxInSample", [("col3", "aux input 1", "double", "ch0"),
                                        ("col4", "aux input 2", "double", "ch1")]),
    "CoreInteger": ("qvData CoreInteger", [("col3", "value", "int64", "-")]),
    "CoreComplex": ("qvData CoreComplex", [("col3", "double", "double", "-"), ("col4", "double", "double", "-")]),
    "CoreDouble": ("qvData CoreDouble", [("col3", "double", "double", "-")]),
    "CoreString": ("qvData CoreString", [("col3", "string", "string", "-")]),
}


@pytest.mark.parametrize("element_type", sorted(SIGNALS))
def test_every_timestamped_type_is_described_with_its_columns(tmp_path, element_type):
    save(tmp_path, {"/dev8/n": {"type": element_type, "chunks": [{"count": 1}]}})
    [node] = structure(tmp_path / "N_000").find("N_000")
    description, columns = SIGNALS[element_type]
    assert node.find("type").get("description") == description
    assert signals(node) == DEMOD_SIGNALS[:2] + columns


def test_untimed_and_scope_types_have_their_own_columns(tmp_path):
    scope = {k: [v[0]] for k, v in SCOPE_FIELDS.items()}
    tree = {"/dev8/a": {"type": "unsigned long", "chunks": [{"samples": {"value": [1]}}]},
            "/dev8/b": {"type": "std::string", "chunks": [{"samples": {"value": ["x"]}}]},
            "/dev8/c": {"type": "qvScopeWave", "chunks": [{"samples": scope}]},
            "/dev8/d": {"type": "qvScopeWave", "timestamped": False, "chunks": [{"samples": {"timestamp": [1]}}]},
            "/dev8/e": {"type": "CoreSweeperWave", "chunks": [{"samples": {"timestamp": [1]}}]}}
    save(tmp_path, tree)
    nodes = {n.get("key"): n for n in structure(tmp_path / "N_000").find("N_000")}
    assert sorted(nodes) == ["/dev8/a", "/dev8/b", "/dev8/c", "/dev8/d"]
    assert nodes["/dev8/a"].find("type").get("description") == "qvData uint64_t"
    assert signals(nodes["/dev8/a"]) == [("col1", "chunk", "uint64", "-"), ("col2", "value", "uint64", "-")]
    assert nodes["/dev8/b"].find("type").get("description") == "qvData string"
    assert signals(nodes["/dev8/b"]) == [("col1", "chunk", "uint64", "-"), ("col2", "string", "string", "-")]
    timestamped = signals(nodes["/dev8/c"])
    assert len(timestamped) == 41
    assert timestamped[1] == ("col2", "timestamp", "uint64", "timestamp")
    assert timestamped[4] == ("col5", "channel 0 enable", "uint8", "channelenable_0")
    assert timestamped[16] == ("col17", "channel 2 BW limit", "uint8", "channelbwlimit_2")
    assert timestamped[25] == ("col26", "channel 3 scaling", "float", "channelscaling_3")
    assert timestamped[39:] == [("col40", "sample count", "uint32", "samplecount"),
                                ("col41-n", "scope wave data", "int16/int32/float", "wave")]
    assert signals(nodes["/dev8/d"]) == [
        ("col1", "chunk", "uint64", "-"), ("col2", "timestamp", "uint64", "ts"),
        ("col3", "time difference between samples", "double", "dt"),
        ("col4", "scope channel of the represented data", "uint32", "scopechannel"),
        ("col5", "trigger channel of the represented data", "uint32", "triggerchannel"),
        ("col6", "bandwidth limit flag", "uint32", "bwlimit"), ("col7", "sample count", "uint32", "samplecount"),
        ("col8-n", "scope wave data", "int16", "wave")]
    assert (tmp_path / "N_000/dev8_e_00000.csv").exists()


def test_a_node_saved_twice_is_described_once_with_both_saves(tmp_path):
    scope = {k: [v[0]] for k, v in SCOPE_FIELDS.items()}
    tree = {DEMOD: {"type": "qvDemodSample", "chunks": [{"samples": EXAMPLE}]},
            "/dev8/scope": {"type": "qvScopeWave", "chunks": [{"samples": scope}]}}
    save(tmp_path, trees=[tree, tree])
    nodes = structure(tmp_path / "N_000").find("N_000")
    assert [(n.get("key"), n.findtext("chunk_count")) for n in nodes] == [(DEMOD, "2"), ("/dev8/scope", "2")]


def test_a_name_that_is_no_xml_element_name_still_gives_a_readable_structure(tmp_path):
    save(tmp_path, {DEMOD: {"type": "qvDemodSample", "chunks": [{"samples": EXAMPLE}]}}, name="7 runs.a&b")
    directory = tmp_path / "7 runs.a&amp;b_000"
    assert [child.tag for child in structure(directory)] == ["header", "_7_runs.a_amp_b_000"]
    assert savehook.load("csv", directory=str(directory))[DEMOD]["chunks"][0]["samples"]["x"] == [0.5]


def test_only_result_waves_give_data_files_and_a_header_only_structure(tmp_path):
    save(tmp_path, {"/dev8/sweep": {"type": "CoreSweeperWave", "chunks": [{"samples": {"timestamp": [1]}}]},
                    "/dev8/pwa": {"type": "qvPwaWave", "chunks": [{"samples": {"timestamp": [1]}}]}})
    assert [child.tag for child in structure(tmp_path / "N_000")] == ["header"]
    assert (tmp_path / "N_000/dev8_pwa_00000.csv").exists()


# ---- the reader ----

ROUND_TRIP = {
    "CoreString": {"timestamp": [1, 2, 3], "value": ["plain", "a;b", 'two\nlines "quoted"']},
    "std::string": {"value": ["x", "", "y;z"]},
    "CoreInteger": {"timestamp": [1, 2, 3], "value": [-2**63, 0, 2**63 - 1]},
    "unsigned long": {"value": [0, 1, 2**64 - 1]},
    "qvDemodSample": {"timestamp": [1, 2, 3], "x": [0.5, None, "inf"], "y": [-0.25, 1e-300, 3.0],
                      "frequency": [1234567.891, 1e6, 2.5], "phase": [0.0, 1.0, -1.0], "dio": [0, 3, 2**32 - 1],
                      "trigger": [0, 1, 2], "auxin0": [1.0, 2.0, 3.0], "auxin1": [-1.0, "-inf", 0.125]},
    "qvAuxInSample": {"timestamp": [1, 2, 3], "ch0": [0.5, 1.5, 2.5], "ch1": [-0.5, -1.5, -2.5]},
    "qvDioSample": {"timestamp": [1, 2, 3], "dio": [0, 255, 2**32 - 1]},
    "CoreDouble": {"timestamp": [1, 2, 3], "value": [0.125, 1e-5, -123456.0]},
    "CoreComplex": {"timestamp": [1, 2, 3], "real": [1.0, 2.0, 3.0], "imag": [-1.0, 0.0, 1.0]},
    "qvTreeChanged": {"timestamp": [1, 2, 3], "action": [0, 1, 2], "name": ["/dev8/a", "b;c", ""]},
    "CoreAsyncReply": {"timestamp": [1, 2, 3], "sampletimestamp": [4, 5, 6], "command": [0, 1, 65535],
                       "resultcode": [0, 7, 2**32 - 1], "tag": [1, 2, 3]},
    "CoreImpedanceSample": {"timestamp": [1, 2, 3], "realz": [50.0, 51.0, 52.0], "imagz": [-20.0, -21.0, -22.0],
                            "frequency": [1e3, 1234567.891, 3e3], "phase": [0.5, 0.25, 0.125], "flags": [0, 3, 7],
                            "trigger": [0, 1, 0], "param0": [1.0, 2.0, 3.0], "param1": [4.0, 5.0, 6.0],
                            "drive": [0.1, 0.2, 0.3], "bias": [0.0, 1.0, -1.0]},
    "CoreCounterSample": {"timestamp": [1, 2, 3], "counter": [-2**31, 0, 2**31 - 1], "trigger": [0, 1, 2]},
    "CoreTriggerSample": {"timestamp": [1, 2, 3], "sampletick": [4, 5, 6], "trigger": [7, 8, 9],
                          "missedtriggers": [0, 1, 2], "awgtrigger": [3, 4, 5], "dio": [6, 7, 8],
                          "sequenceindex": [9, 10, 11]},
    # Single-precision samples in six digits, the precision they are written with.
    "qvScopeWave": {**{k: v + [v[0]] for k, v in SCOPE_FIELDS.items()},
                    "waveFloat": [[], [0.5, -1.5, 2.25], []]},
}


def float_array(values):
    return np.array([np.nan if v is None else float(v) if isinstance(v, str) else v for v in values], dtype=float)


def assert_samples_equal(got, expected):
    for field, values in expected.items():
        if isinstance(values[0], list):
            assert len(got[field]) == len(values), field
            for g, e in zip(got[field], values):
                np.testing.assert_array_equal(np.asarray(g, dtype=float), float_array(e), err_msg=field)
        elif all(isinstance(v, int) for v in values):
            assert [int(v) for v in got[field]] == values, field
        elif isinstance(values[0], str) and values[0] not in ("inf", "-inf"):
            assert got[field] == values, field
        else:
            np.testing.assert_array_equal(got[field], float_array(values), err_msg=field)


@pytest.mark.parametrize("element_type", sorted(ROUND_TRIP))
def test_the_reader_loads_what_the_writer_wrote(tmp_path, element_type):
    samples = ROUND_TRIP[element_type]
    first = {k: v[:2] for k, v in samples.items()}
    second = {k: v[2:] for k, v in samples.items()}
    save(tmp_path, {"/dev8/n": {"type": element_type, "multichunk": True,
                                "chunks": [{"samples": first}, {"samples": second}]}})
    node = savehook.load("csv", directory=str(tmp_path / "N_000"))["/dev8/n"]
    assert node["type"] == element_type and node["multichunk"] is True
    assert [c["count"] for c in node["chunks"]] == [2, 1]
    assert_samples_equal(node["chunks"][0]["samples"], first)
    assert_samples_equal(node["chunks"][1]["samples"], second)


def test_the_reader_loads_both_scope_layouts_and_every_file_of_a_node(tmp_path):
    count = 1048577
    tree = {"/dev8/scope": {"type": "qvScopeWave", "timestamped": False,
                            "chunks": [{"samples": {"timestamp": [7], "dt": [0.5], "channelinput": [[1, 0, 0, 0]],
                                                    "wave16": [[10, -20, 30]]}}]},
            "/dev8/big": {"type": "qvDioSample",
                          "chunks": [{"count": count, "samples": {"timestamp": {"start": 0, "step": 1},
                                                                 "dio": {"start": 0, "step": 1}}}]}}
    save(tmp_path, tree)
    loaded = savehook.load("csv", directory=str(tmp_path / "N_000" / "structure.xml"))
    scope = loaded["/dev8/scope"]
    assert scope["timestamped"] is False
    np.testing.assert_array_equal(scope["chunks"][0]["samples"]["wave16"][0], [10, -20, 30])
    assert scope["chunks"][0]["samples"]["channelinput"][0][0] == 1
    dio = loaded["/dev8/big"]["chunks"][0]["samples"]
    np.testing.assert_array_equal(dio["timestamp"], np.arange(count))
    np.testing.assert_array_equal(dio["dio"], np.arange(count))


def write_structure(directory, node_xml):
    directory.mkdir(exist_ok=True)
    (directory / "structure.xml").write_text(f"<root><header><version>1</version></header><N_000>{node_xml}"
                                             "</N_000></root>")


def node_xml(key="/dev8/v", type_text="qvData CoreDouble", files="v.csv", count="<chunk_count>1</chunk_count>"):
    return (f'<node key="{key}"><type description="{type_text}"/><files>{files}</files><header_files/>'
            f"{count}</node>")


@pytest.mark.parametrize("setup, message", [
    (lambda d: d.mkdir(), "enter correct path to directory!!!"),
    (lambda d: None, "enter correct path to directory!!!"),
    (lambda d: write_structure(d, node_xml(count="")), "Node '/dev8/v' in '{d}/structure.xml' has no valid chunk count."),
    (lambda d: write_structure(d, node_xml(count="<chunk_count>-1</chunk_count>")),
     "Node '/dev8/v' in '{d}/structure.xml' has no valid chunk count."),
    (lambda d: (d.mkdir(), (d / "structure.xml").write_text("<root><N_000>")),
     "Failed to read '{d}/structure.xml': ..."),
    (lambda d: (d.mkdir(), (d / "structure.xml").write_text("<other/>")), "'{d}/structure.xml' has no element 'root'."),
    (lambda d: write_structure(d, node_xml(files="../v.csv")),
     "File name '../v.csv' in '{d}/structure.xml' leaves its directory."),
    (lambda d: (write_structure(d, node_xml()), (d / "v.csv").write_text("chunk;timestamp;value\n0;1;2\n0;2;x\n")),
     "Failed to read '{d}/v.csv' line 3: cell 3 'x' is not a number."),
    (lambda d: (write_structure(d, node_xml()), (d / "v.csv").write_text("chunk;timestamp;value\n0;1\n")),
     "Failed to read '{d}/v.csv' line 2: 3 cells expected, 2 found."),
    (lambda d: (write_structure(d, node_xml()), (d / "v.csv").write_text("chunk;time;value\n0;1;2\n")),
     "'{d}/v.csv' does not begin with the column header row of its node type."),
    (lambda d: (write_structure(d, node_xml(type_text="qvDio sample")),
                (d / "v.csv").write_text("chunk;timestamp;bits\n0;1;4294967296\n")),
     "Failed to read '{d}/v.csv' line 2: cell 3 '4294967296' is not an integer of the column's range."),
    (lambda d: (write_structure(d, node_xml(type_text="qvData CoreString")),
                (d / "v.csv").write_text('chunk;timestamp;value\n0;1;"open\n')),
     "Failed to read '{d}/v.csv' line 2: a quoted cell is not closed."),
    (lambda d: (write_structure(d, node_xml(type_text="qvScopeWave")),
                (d / "v.csv").write_text("chunk;timestamp;dt;scopechannel;triggerchannel;bwlimit;samplecount;wave\n0\n")),
     "Failed to read '{d}/v.csv' line 2: cell 2 missing, 1 found."),
    (lambda d: (d.mkdir(), (d / "structure.xml").write_text("<root>" * 30000)),
     "'{d}/structure.xml' is nested deeper than 16 levels."),
])
def test_reader_errors(tmp_path, setup, message):
    directory = tmp_path / "N_000"
    setup(directory)
    with pytest.raises(savehook.SaveHookError) as error:
        savehook.load("csv", directory=str(directory))
    expected = message.format(d=directory)
    if expected.endswith("..."):
        assert str(error.value).startswith(expected[:-3])
    else:
        assert str(error.value) == expected


def test_reader_skips_unknown_types_and_gives_a_node_without_files_one_empty_chunk(tmp_path):
    directory = tmp_path / "N_000"
    write_structure(directory, node_xml(key="/a", type_text="qvPwaWave") +
                    node_xml(key="/b", files="missing.csv", count="<chunk_count>4</chunk_count>"))
    tree = savehook.load("csv", directory=str(directory))
    assert list(tree) == ["/b"]
    assert tree["/b"]["type"] == "CoreDouble" and [c["count"] for c in tree["/b"]["chunks"]] == [0]


# ---- refused inputs and failures ----

def test_a_file_that_cannot_be_opened_fails_the_save(tmp_path):
    (tmp_path / "N_000/dev8_v_00000.csv").mkdir(parents=True)
    with pytest.raises(savehook.SaveHookError) as error:
        save(tmp_path, {"/dev8/v": {"type": "CoreDouble", "chunks": [{"samples": {"timestamp": [1]}}]}})
    assert str(error.value) == f"Failed to open file '{tmp_path}/N_000/dev8_v_00000.csv': Is a directory"


@pytest.fixture(scope="module")
def german_locale(tmp_path_factory):
    """A locale with a decimal comma, compiled into a directory of its own."""
    directory = tmp_path_factory.mktemp("locales")
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(directory / "de_DE.UTF-8")], check=True,
                   capture_output=True)
    return {"LOCPATH": str(directory)}


def test_a_decimal_comma_locale_changes_the_decimal_point_only(tmp_path, german_locale):
    tree = {"/dev8/v": {"type": "CoreDouble",
                        "chunks": [{"samples": {"timestamp": [1000000], "value": [1234.5]}}]}}
    savehook.save("csv", tree, env=german_locale, directory=str(tmp_path), name="N", locale="de_DE.UTF-8")
    assert lines(tmp_path / "N_000/dev8_v_00000.csv")[1] == "0;1000000;1234,5"
    loaded = savehook.load("csv", env=german_locale, directory=str(tmp_path / "N_000"), locale="de_DE.UTF-8")
    assert loaded["/dev8/v"]["chunks"][0]["samples"]["value"] == [1234.5]


@pytest.mark.parametrize("separator, locale, message", [
    (",", "de_DE.UTF-8", "The CSV separator ',' holds the decimal point of locale 'de_DE.UTF-8'."),
    (".", "C", "The CSV separator '.' holds the decimal point of locale 'C'."),
    ("", "C", "The CSV separator must not be empty."),
    (";", "xx_NOWHERE", "Locale 'xx_NOWHERE' is not available: "),
])
def test_refused_separators_and_locales_write_nothing(tmp_path, german_locale, separator, locale, message):
    tree = {"/dev8/v": {"type": "CoreDouble", "chunks": [{"samples": {"timestamp": [1]}}]}}
    with pytest.raises(savehook.SaveHookError) as error:
        savehook.save("csv", tree, env=german_locale, directory=str(tmp_path), name="N", separator=separator,
                      locale=locale, structure=False)
    assert str(error.value).startswith(message)
    assert not (tmp_path / "N_000").exists()


def test_autosave_truncates_files_of_an_existing_sequence(tmp_path):
    tree = {"/dev8/v": {"type": "CoreDouble", "chunks": [{"samples": {"timestamp": [1], "value": [0.5]}}]}}
    for _ in range(2):
        save(tmp_path, tree, autosave=True)
    assert lines(tmp_path / "N_000/dev8_v_00000.csv") == ["chunk;timestamp;value", "0;1;0.5"]
    for _ in range(2):
        save(tmp_path, tree, name="M")
    assert lines(tmp_path / "M_000/dev8_v_00000.csv") == ["chunk;timestamp;value", "0;1;0.5", "chunk;timestamp;value",
                                                          "0;1;0.5"]
