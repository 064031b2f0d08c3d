"""What one chunk of each element type becomes: keys, dtypes and values,
compared with the numpy arrays the records were built from."""

import numpy as np
import pytest

import qvConversionTest as qc
from conftest import ERROR, WARNING, messages
from qvsim.protocol import VT
from qvsim.records import SAMPLE_KINDS, bytes_item
from qvsim.streams import default_samples

LOSS_TEXT = "Data loss detected. Check data loss indicators."
TIME_KEYS = ["trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"]


def simulator_samples(kind, k, dt=7):
    """The records the simulator streams for sample indices k."""
    return default_samples(kind, np.asarray(k, np.int64), 1000 + dt * np.asarray(k, np.uint64), 50.0, 1.5e6)


def text_item(text, timestamp, timestamped=True):
    return bytes_item(text, timestamp, timestamped)[1]


def stream_node(kind, a, detect_loss=False):
    vt, _ = SAMPLE_KINDS[kind]
    return qc.event_node(vt, a, len(a), path="/dev8/x/0/" + kind, detect_loss=detect_loss)


def test_demodulator_burst_field_by_field(log):
    # A burst with a hole: samples 10 to 14 never arrived.
    a = simulator_samples("demod", list(range(10)) + list(range(15, 40)))
    d = qc.convert(stream_node("demod", a, detect_loss=True))
    fields = ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
    assert list(d) == fields + ["time"]
    for key in fields:
        assert d[key].dtype == a.dtype[key], key
        assert np.array_equal(d[key], a[key]), key
    assert d["timestamp"].dtype == np.uint64 and d["dio"].dtype == np.uint32 and d["x"].dtype == np.float64
    assert list(d["time"]) == TIME_KEYS
    assert d["time"]["dataloss"] is True and d["time"]["mindelta"] == 7
    assert messages(log, WARNING) == [LOSS_TEXT]


# kind: [(key, dtype, expected from the source records)]
SAMPLE_TABLE = {
    "auxin": [("timestamp", np.uint64, lambda a: a["timestamp"]), ("auxin0", np.float64, lambda a: a["ch0"]),
              ("auxin1", np.float64, lambda a: a["ch1"])],
    "dio": [("timestamp", np.uint64, lambda a: a["timestamp"]), ("dio", np.uint32, lambda a: a["dio"])],
    "impedance": [("timestamp", np.uint64, lambda a: a["timestamp"]),
                  ("z", np.complex128, lambda a: a["realz"] + 1j * a["imagz"])] +
                 [(k, a_type, (lambda k: lambda a: a[k])(k)) for k, a_type in [
                     ("frequency", np.float64), ("phase", np.float64), ("flags", np.uint32),
                     ("trigger", np.uint32), ("param0", np.float64), ("param1", np.float64),
                     ("drive", np.float64), ("bias", np.float64)]],
    "counter": [("timestamp", np.uint64, lambda a: a["timestamp"]), ("counter", np.int32, lambda a: a["counter"]),
                ("trigger", np.uint32, lambda a: a["trigger"])],
    "trigger": [(k, t, (lambda k: lambda a: a[k])(k)) for k, t in [
        ("timestamp", np.uint64), ("sampletick", np.uint64), ("trigger", np.uint32),
        ("missedtriggers", np.uint32), ("awgtrigger", np.uint32), ("dio", np.uint32),
        ("sequenceindex", np.uint32)]],
    "complex_stream": [("timestamp", np.uint64, lambda a: a["timestamp"]),
                       ("value", np.complex128, lambda a: a["real"] + 1j * a["imag"])],
    "double_stream": [("timestamp", np.uint64, lambda a: a["timestamp"]),
                      ("value", np.float64, lambda a: a["value"])],
    "integer_stream": [("timestamp", np.uint64, lambda a: a["timestamp"]),
                       ("value", np.int64, lambda a: a["value"])],
}
WITH_TIME = {"auxin", "dio", "impedance"}


@pytest.mark.parametrize("kind", sorted(SAMPLE_TABLE))
def test_sample_arrays_by_type(kind):
    a = simulator_samples(kind, range(12))
    if kind == "impedance":
        a["flags"] = np.arange(12) * 3
        a["param0"] = -np.arange(12)
    if kind == "counter":
        a["counter"][3] = -5
    d = qc.convert(stream_node(kind, a))
    table = SAMPLE_TABLE[kind]
    assert list(d) == [key for key, _, _ in table] + (["time"] if kind in WITH_TIME else [])
    for key, dtype, expected in table:
        assert d[key].dtype == dtype, key
        assert np.array_equal(d[key], expected(a)), key
    if kind in WITH_TIME:
        assert list(d["time"]) == TIME_KEYS


@pytest.mark.parametrize("vt, dtype, values", [
    (VT.DOUBLE, np.float64, np.array([1.5, -2.0, np.inf])),
    (VT.INTEGER, np.int64, np.array([-1, 2**63 - 1, -2**63])),
])
def test_untimed_values_are_bare_arrays(vt, dtype, values):
    node = qc.event_node(vt, values.astype(dtype), len(values), path="/dev8/oscs/0/freq")
    node.set_header({"flags": 8})
    result = qc.convert(node)
    assert isinstance(result, np.ndarray) and result.dtype == dtype
    assert np.array_equal(result, values)
    node.set_header({"gridrows": 1, "gridcols": 3})
    assert qc.convert(node).shape == (1, 3)


def test_core_strings_are_an_object_array():
    node = qc.event_node(VT.BYTE_ARRAY_TS, text_item(b"a", 5), 1, path="/dev8/features/devtype")
    node.append_event(VT.BYTE_ARRAY_TS, text_item(b"", 9), 1, "/dev8/features/devtype")
    d = qc.convert(node)
    assert list(d) == ["timestamp", "value"]
    assert np.array_equal(d["timestamp"], [5, 9]) and d["timestamp"].dtype == np.uint64
    assert d["value"].dtype == object and list(d["value"]) == ["a", ""]
    assert all(type(v) is str for v in d["value"])


def test_core_strings_on_a_larger_grid_fill_with_none():
    node = qc.event_node(VT.BYTE_ARRAY_TS, text_item(b"x", 5), 1, path="/dev8/features/devtype")
    node.set_header({"gridrows": 1, "gridcols": 2})
    assert qc.convert(node)["value"].tolist() == [["x", None]]


def test_byte_arrays_are_lists_of_str():
    node = qc.byte_array_node([b"first", b""])
    assert qc.convert(node) == ["first", ""]
    node.set_header({"flags": 8, "name": "n"})
    entries = qc.convert(node)
    assert [e["value"] for e in entries] == ["first", ""]
    assert all(list(e) == ["header", "value"] and e["header"]["name"] == "n" for e in entries)
    assert entries[0]["header"] is not entries[1]["header"]

    old = qc.event_node(VT.BYTE_ARRAY, text_item(b"abc", 0, False), 1, path="/dev8/system/text")
    assert qc.convert(old) == ["abc"]


def test_unsigned_values_bare_or_with_header():
    values = np.array([0, 2**63, 2**64 - 1], np.uint64)
    node = qc.uint64_node(values)
    result = qc.convert(node)
    assert result.dtype == np.uint64 and np.array_equal(result, values)
    node.set_header({"flags": 8})
    d = qc.convert(node)
    assert list(d) == ["header", "value"] and np.array_equal(d["value"], values)


def test_tree_changes_and_async_replies_are_lists_of_dicts():
    changes = qc.tree_changed_node([{"timestamp": 4, "action": 1, "name": "/dev8/a"},
                                    {"action": 2, "name": "/dev8/b"}])
    assert qc.convert(changes) == [{"action": 1, "name": "/dev8/a"}, {"action": 2, "name": "/dev8/b"}]
    changes.set_header({"flags": 8})
    assert all(list(e) == ["header", "action", "name"] for e in qc.convert(changes))

    replies = qc.async_reply_node([{"timestamp": 2**63, "sampletimestamp": 2**64 - 1, "command": 65535,
                                    "resultcode": 2**32 - 1, "tag": 7}])
    (reply,) = qc.convert(replies)
    assert reply == {"timestamp": 2**63, "sampletimestamp": 2**64 - 1, "command": 65535,
                     "resultcode": 2**32 - 1, "tag": 7}
    assert all(type(v) is int for v in reply.values())


def test_vector_values():
    samples = np.array([3.5, -1.0], np.float32)
    node = qc.vector_node([{"timestamp": 11, "flags": 2, "elementtype": 4, "bytes": samples},
                           {"timestamp": 12, "elementtype": 6, "bytes": b"hello\0"},
                           {"timestamp": 13, "elementtype": 0}])
    first, text, absent = qc.convert(node)
    assert list(first) == ["timestamp", "flags", "vector"]
    assert first["timestamp"] == 11 and first["flags"] == 2
    assert first["vector"].dtype == np.float32 and np.array_equal(first["vector"], samples)
    assert text["vector"] == "hello" and text["flags"] == 0
    assert absent["vector"].dtype == np.uint8 and absent["vector"].size == 0


PWA_SCALARS = ["timestamp", "samplecount", "inputselect", "oscselect", "harmonic", "frequency", "type", "mode",
               "overflow", "commensurable"]


def test_pwa_waves():
    empty, full = qc.convert(qc.pwa_node([
        {"timestamp": 2**63, "frequency": 1e3, "type": 255},
        {"bins": [(0.1, 1.0, 2.0, 5), (0.2, 3.0, 4.0, 2**32 - 1)], "harmonic": 3}]))
    assert list(empty) == ["binphase", "x", "y", "countbin"] + PWA_SCALARS
    for key in ("binphase", "x", "y", "countbin"):
        assert empty[key].shape == (0,)
    assert empty["timestamp"] == 2**63 and empty["frequency"] == 1e3 and empty["type"] == 255
    assert np.array_equal(full["binphase"], [0.1, 0.2]) and full["binphase"].dtype == np.float64
    assert np.array_equal(full["countbin"], [5, 2**32 - 1]) and full["countbin"].dtype == np.uint32
    assert full["harmonic"] == 3


def test_sweeper_waves_keep_both_flags():
    grid = np.linspace(1e3, 1e6, 4)
    point_flags = np.array([0, 1, 2, 2**40], np.uint64)
    impedance, demod = qc.convert(qc.sweeper_node([
        {"timestamp": 9, "samplecount": 4, "flags": 3, "sampleformat": 2, "sweepmode": 1, "bandwidthmode": 2,
         "doubles": {"grid": grid, "realz": grid * 2}, "unsigned": {"count": point_flags, "flags": point_flags}},
        {"samplecount": 4, "flags": 1, "sampleformat": 1, "doubles": {"grid": grid},
         "unsigned": {"count": point_flags}}]))
    assert list(impedance) == ["timestamp", "samplecount", "sweeperflags", "sampleformat", "sweepmode",
                               "bandwidthmode", "grid", "realz", "count", "flags"]
    assert impedance["sweeperflags"] == 3
    assert impedance["flags"].dtype == np.uint64 and np.array_equal(impedance["flags"], point_flags)
    assert np.array_equal(impedance["realz"], grid * 2) and impedance["grid"].dtype == np.float64
    assert demod["flags"] == 1 and "sweeperflags" not in demod
    assert demod["count"].dtype == np.uint64


def test_spectrum_and_advisor_waves():
    (spectrum,) = qc.convert(qc.spectrum_node([{"timestamp": 1, "samplecount": 2, "window": 3, "rate": 7e3,
                                                "overlap": 0.5, "doubles": {"grid": np.array([1.0, 2.0]),
                                                            "r": np.array([3.0, 4.0])},
                                                "unsigned": {"hits": np.array([5, 2**64 - 1], np.uint64)}}]))
    assert list(spectrum) == ["timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window",
                              "bandwidth", "rate", "center", "resolution", "aliasingreject", "nenbw", "overlap",
                              "grid", "r", "hits"]
    assert spectrum["hits"].dtype == np.uint64 and spectrum["hits"].tolist() == [5, 2**64 - 1]
    assert spectrum["window"] == 3 and spectrum["rate"] == 7e3 and np.array_equal(spectrum["r"], [3.0, 4.0])

    (advisor,) = qc.convert(qc.advisor_node([{"timestamp": 2, "samplecount": 1, "sampleformat": 1,
                                              "doubles": {k: np.array([v]) for k, v in
                                                          (("grid", 0.0), ("x", 1.0), ("y", 2.0))}}]))
    assert list(advisor) == ["timestamp", "samplecount", "flags", "sampleformat", "grid", "x", "y"]
    assert np.array_equal(advisor["y"], [2.0])


SCOPE_KEYS = ["wave", "timestamp", "triggertimestamp", "dt", "channelenable", "channelinput", "triggerenable",
              "triggerinput", "channelbwlimit", "channelmath", "channelscaling", "channeloffset", "sequencenumber",
              "segmentnumber", "blocknumber", "totalsamples", "datatransfermode", "blockmarker", "flags",
              "sampleformat"]
SCOPE_BUFFER = {0: ("wave16", np.int16), 1: ("wave32", np.int32), 2: ("wavefloat", np.float32),
                4: ("wave16", np.int16), 5: ("wave32", np.int32), 6: ("wavefloat", np.float32)}


def scope(fmt, channels, n, samples, **fields):
    buffer, dtype = SCOPE_BUFFER.get(fmt, ("wave16", np.int16))
    record = {"sampleformat": fmt, "enabledchannels": channels, "samplecount": n,
              buffer: np.asarray(samples, dtype)}
    record.update(fields)
    (d,) = qc.convert(qc.scope_node([record]))
    return d


@pytest.mark.parametrize("fmt", [0, 1, 2])
def test_scope_blocks_per_channel(fmt):
    d = scope(fmt, 2, 4, np.arange(10))
    assert list(d) == SCOPE_KEYS
    assert d["wave"].dtype == SCOPE_BUFFER[fmt][1] and d["wave"].shape == (2, 4)
    assert np.array_equal(d["wave"], [[0, 1, 2, 3], [5, 6, 7, 8]])


@pytest.mark.parametrize("fmt", [4, 5, 6])
def test_scope_interleaved_channels(fmt):
    d = scope(fmt, 2, 3, np.arange(8))
    assert d["wave"].dtype == SCOPE_BUFFER[fmt][1] and d["wave"].shape == (3, 2)
    assert np.array_equal(d["wave"], [[0, 1], [2, 3], [4, 5]])


def test_scope_sample_count_from_totalsamples_with_flag_8():
    assert scope(0, 1, 2, np.arange(6), flags=8, totalsamples=5)["wave"].shape == (1, 5)
    assert scope(0, 1, 2, np.arange(6), flags=0, totalsamples=5)["wave"].shape == (1, 2)


@pytest.mark.parametrize("fmt, channels, n, samples, expected", [
    (0, 2, 4, np.arange(6), [[0, 1, 2, 0], [3, 4, 5, 0]]),
    (0, 3, 2, np.arange(2), [[0, 0], [0, 0], [0, 0]]),
    (0, 0, 4, np.arange(6), np.zeros((0, 4))),
    (4, 2, 3, np.arange(5), [[0, 1], [2, 3], [4, 0]]),
    (4, 0, 3, np.arange(5), np.zeros((3, 0))),
    (5, 2, 2, [], [[0, 0], [0, 0]]),
])
def test_scope_records_shorter_than_announced_are_zero_filled(fmt, channels, n, samples, expected):
    wave = scope(fmt, channels, n, samples)["wave"]
    assert wave.shape == np.shape(expected)
    assert np.array_equal(wave, expected)


@pytest.mark.parametrize("fmt", [3, 7, 255])
def test_scope_unknown_format(fmt, log):
    d = scope(fmt, 1, 3, np.arange(3), timestamp=2**63)
    assert d["wave"] is None and list(d) == SCOPE_KEYS and d["timestamp"] == 2**63
    assert messages(log, ERROR) == ["Unknown scope sample format in QVAPIInterfacePython."]


def test_scope_channel_settings():
    d = scope(0, 1, 1, [7], channelenable=[200, 1, 0, 255], channelinput=[1, 2, 3, 4], channelbwlimit=[0, 1, 0, 1],
              channelmath=[128, 0, 0, 0], channelscaling=[0.5, 1, 2, 4], channeloffset=[0.1, 0, 0, -1],
              triggerenable=1, triggerinput=9, dt=1e-9, blockmarker=1, datatransfermode=3)
    assert d["channelenable"].dtype == np.int8 and d["channelenable"].tolist() == [-56, 1, 0, -1]
    assert d["channelmath"].tolist() == [-128, 0, 0, 0]
    assert d["channelscaling"].dtype == np.float32 and d["channelscaling"].tolist() == [0.5, 1, 2, 4]
    assert d["channeloffset"].dtype == np.float64 and d["channeloffset"].tolist() == [0.1, 0, 0, -1]
    assert (d["triggerenable"], d["triggerinput"], d["dt"], d["blockmarker"], d["datatransfermode"]) == \
        (1, 9, 1e-9, 1, 3)


def test_old_scope_records():
    (d,) = qc.convert(qc.scope_node([{"wave16": np.array([1, -2, 3], np.int16), "samplecount": 1, "dt": 2e-6,
                                      "channelbwlimit": [1, 0, 0, 0], "channelinput": [2, 0, 0, 0],
                                      "triggerinput": 3}], timestamped=False))
    assert list(d) == ["wave", "bwlimit", "dt", "scopechannel", "triggerchannel"]
    assert d["wave"].dtype == np.int16 and d["wave"].tolist() == [1, -2, 3]
    assert (d["bwlimit"], d["dt"], d["scopechannel"], d["triggerchannel"]) == (1, 2e-6, 2, 3)
