"""The instrument's calibration blob: the writer's layout read with struct,
and blobs of every layout, older and damaged ones included, read by the
library through qvCalibProbe."""

import math
import struct

import numpy as np
import pytest

from calib_blob import Blob, Trace, read_blob
from calib_probe import DEBUG, ERROR, call, messages, ok, trace

DEFAULT_4T = [[0.01, 1e7], [0.001, 1e6], [1e-05, 1000]] + [[0, 0]] * 5
DEFAULT_2T = [[0.01, 1e7], [0.001, 1e6], [0.0001, 50000], [1e-05, 1000]] + [[0, 0]] * 4
DAMAGED = "Calibration blob is damaged: a length, address or count does not fit its data."
F32_FIELDS = ("voltageRanges", "currentRanges", "extVoltageGain", "extCurrentGain")


def full_calib():
    values = {i: [complex(i + 1, k - 1.5) for k in range(3)] for i in range(6)}
    first = trace([1e3, 1e4, 1e5], values, flags=0x41, voltageChannel=9, currentChannel=8, outputChannel=1,
                  voltageRanges=[3.0, 0.3], currentRanges=[0.01, 1e-4, 1e-6], extVoltageGain=2.5,
                  extCurrentGain=0.125, shortRL=[0.1, 2e-9], openRC=[1e9, 3e-12], loadRC=[100, 1e-12],
                  short2TRL=[0.2, 4e-9], open2TRC=[2e9, 5e-12], load2TRC=[101, 2e-12],
                  voltageOffset=0.25, currentOffset=-1e-6)
    return {"mode": 7, "version": 1, "device": "dev1234", "preamp": "pa", "time": "2026-12-18 14:00",
            "comment": "short cable", "lastInternalCalib": "yesterday", "start": 1e3, "stop": 1e5,
            "points": 3, "freqLimit4T": DEFAULT_4T, "freqLimit2T": DEFAULT_2T, "traces": [first]}


def as_f32(value):
    return np.float32(value).tolist()


def points(n=2, base=1000.0):
    return [(base * (k + 1), [complex(i + 1, k) for i in range(6)]) for k in range(n)]


def parse(blob, calib=None):
    return call("parseBlob", bytes=blob, calib=calib or {})


def test_writer_layout_and_read_back():
    calib = full_calib()
    blob = ok("writeBlob", calib=calib)["bytes"]
    got = read_blob(blob)
    assert got["size"] == len(blob)
    assert (got["L"], got["formatVersion"], got["version"], got["mode"]) == (432, 1, 1, 7)
    for key in ("device", "preamp", "time", "comment", "lastInternalCalib", "start", "stop", "points",
                "compDelay", "freqLimit4T", "freqLimit2T"):
        assert got[key] == calib.get(key, []), key
    written = got["traces"][0]
    assert written["S"] == 104
    expected = calib["traces"][0]
    for key, value in expected.items():
        if key == "data":
            assert written["data"] == [[complex(*v) for v in values] for values in value]
        elif key in F32_FIELDS:
            assert written[key] == as_f32(value), key
        else:
            assert written[key] == value, key

    back = ok("parseBlob", bytes=blob)["calib"]
    for key in calib:
        if key != "traces":
            assert back[key] == calib[key], key
    assert (back["currentInput"], back["voltageInput"]) == (8, 9)
    got_trace = back["traces"][0]
    assert got_trace["name"] == "" and got_trace["prepared"]
    for key, value in expected.items():
        assert got_trace[key] == (as_f32(value) if key in F32_FIELDS else value), key


def test_texts_are_cut_to_their_fields():
    calib = full_calib()
    calib["device"] = "dev123456789"
    calib["comment"] = "x" * 40
    blob = ok("writeBlob", calib=calib)["bytes"]
    assert blob[24:32] == b"dev12345"
    back = ok("parseBlob", bytes=blob)["calib"]
    assert (back["device"], back["comment"]) == ("dev12345", "x" * 32)


def test_no_traces_give_an_empty_blob():
    calib = full_calib()
    calib["traces"] = []
    assert ok("writeBlob", calib=calib, bytes=b"old")["bytes"] == b""


def blob_with_bad_trace(**trace_fields):
    return Blob(traces=[Trace(points(), **trace_fields)], tables=(DEFAULT_4T, DEFAULT_2T)).build()


@pytest.mark.parametrize("blob, error", [
    (b"", "Calibration blob is missing size and version."),
    (b"\x07" + b"\0" * 6, "Calibration blob is missing size and version."),
    (Blob(format_version=2).build(), "Calibration format is not yet supported by current software."),
    (struct.pack("<II", 120, 1) + b"\0" * 112, "Calibration format does not contain a header."),
    (blob_with_bad_trace(trace_end=0), "Calibration format does not contain block length."),
    (blob_with_bad_trace(condition_end=lambda q: 0), "Calibration format does not contain block length."),
    (blob_with_bad_trace(offsets=None, standards_2t=None, condition_end=lambda q: q + 60),
     "Illegal trace condition end address."),
    (blob_with_bad_trace(point_count=3), "Illegal trace end address."),
    (blob_with_bad_trace(point_count=0xFFFFFFFF), "Illegal trace end address."),
    # C so close to E that the point header lies beyond it, with a trace behind.
    (Blob(traces=[Trace(points(), condition_end=lambda q: q + 128 + 212), Trace(points())]).build(),
     "Illegal trace end address."),
    # Lengths, addresses and counts beyond the data.
    (Blob(header_length=1000).build(), DAMAGED),
    (Blob(header_length=100).build(), DAMAGED),
    (Blob(trace_count=0xFFFFFFFF).build(), DAMAGED),
    (Blob(delays=None, tables=None, sweep=None, header_length=160).build(), DAMAGED),
    (blob_with_bad_trace(trace_end=0x7FFFFFFF), DAMAGED),
    (blob_with_bad_trace(voltage_ranges=(1.0,) * 3, record_size=72, point_count=0).replace(
        struct.pack("<I", 3), struct.pack("<I", 0x40000000), 1), DAMAGED),
    (blob_with_bad_trace(record_size=64), DAMAGED),
])
def test_reader_errors(blob, error):
    assert parse(blob)["error"] == error


def test_length_word_must_be_the_size():
    answer = parse(struct.pack("<I", 100) + b"\0" * 92)
    assert answer["error"] == "Illegal length of calibration blob."
    assert messages(answer, DEBUG) == ["Size of data = 96 different from size value in blob = 100."]


def test_header_of_the_oldest_layout():
    texts = {"device": "dev8", "preamp": "p", "time": "t", "comment": "c", "lastInternalCalib": "l"}
    blob = Blob(texts=texts, sweep=None, delays=None).build()
    assert len(blob) == 136
    answer = ok("parseBlob", bytes=blob, calib={"start": 5, "stop": 6, "points": 7})
    back = answer["calib"]
    assert (back["start"], back["stop"], back["points"]) == (5, 6, 7)
    assert {k: back[k] for k in texts} == texts
    assert (back["freqLimit4T"], back["freqLimit2T"]) == (DEFAULT_4T, DEFAULT_2T)


@pytest.mark.parametrize("delays", [(), (1e-9,), (1e-9, 2e-9, 3e-9)])
def test_header_with_delays_and_without_tables(delays):
    blob = Blob(sweep=(2.0, 3.0, 4), delays=delays, traces=[Trace(points())]).build()
    back = ok("parseBlob", bytes=blob)["calib"]
    assert back["compDelay"] == list(delays)
    assert (back["start"], back["stop"], back["points"]) == (2, 3, 4)
    assert (back["freqLimit4T"], back["freqLimit2T"]) == (DEFAULT_4T, DEFAULT_2T)
    assert len(back["traces"]) == 1


@pytest.mark.parametrize("record_size, kept", [(72, []), (80, []), (88, [4]), (104, [4, 5]), (120, [4, 5])])
def test_short_point_records(record_size, kept):
    blob = Blob(traces=[Trace(points(3), record_size=record_size)]).build()
    got = ok("parseBlob", bytes=blob)["calib"]["traces"][0]
    for index in range(4):
        assert got["data"][index] == [[index + 1, k] for k in range(3)]
    for index in (4, 5):
        expected = [[index + 1, k] for k in range(3)] if index in kept else [[None, None]] * 3
        assert got["data"][index] == expected


def test_condition_without_offsets_and_two_terminal_standards():
    standards = ((1, 2), (3, 4), (5, 6))
    blob = Blob(traces=[Trace(points(), standards=standards, offsets=None, standards_2t=None)]).build()
    got = ok("parseBlob", bytes=blob)["calib"]["traces"][0]
    assert (got["voltageOffset"], got["currentOffset"]) == (0, 0)
    assert [got["short2TRL"], got["open2TRC"], got["load2TRC"]] == [list(s) for s in standards]


@pytest.mark.parametrize("mode, first_range, record_size, substituted", [
    (16, 1e-6, 104, True),
    (16, 1e-6, 88, True),
    (16, 1e-5, 104, False),
    (7, 1e-6, 104, False),
])
def test_internal_short_substitution(mode, first_range, record_size, substituted):
    blob = Blob(mode=mode, traces=[Trace(points(3), current_ranges=(first_range, 1e-3),
                                         record_size=record_size)]).build()
    short2pt = ok("parseBlob", bytes=blob)["calib"]["traces"][0]["data"][4]
    assert short2pt == ([[800, 0]] * 3 if substituted else [[5, k] for k in range(3)])


def test_traces_with_different_inputs_are_both_kept():
    blob = Blob(traces=[Trace(points(), current_channel=0, voltage_channel=8),
                        Trace(points(), current_channel=9, voltage_channel=8)]).build()
    answer = ok("parseBlob", bytes=blob)
    assert len(answer["calib"]["traces"]) == 2
    assert (answer["calib"]["currentInput"], answer["calib"]["voltageInput"]) == (0, 8)
    assert messages(answer, ERROR) == ["Current or voltage input differs between calibration traces."]


def test_trace_without_current_ranges_is_dropped():
    blob = Blob(traces=[Trace(points(), current_ranges=()), Trace(points(), current_channel=9)]).build()
    answer = ok("parseBlob", bytes=blob)
    assert [t["currentChannel"] for t in answer["calib"]["traces"]] == [9]
    assert "Calib trace is invalid as some data is missing." in messages(answer)


def test_failure_keeps_what_was_read():
    blob = Blob(texts={"comment": "new"}, traces=[Trace(points()), Trace(points(), trace_end=0)]).build()
    answer = parse(blob)
    assert answer["error"] == "Calibration format does not contain block length."
    assert answer["calib"]["comment"] == "new"
    assert len(answer["calib"]["traces"]) == 1
    assert not math.isnan(answer["calib"]["traces"][0]["frequency"][0])
