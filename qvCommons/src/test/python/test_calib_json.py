"""The ".cal" calibration text: the writer's exact layout and the lenient
reader, through qvCalibProbe."""

import json
import math

import numpy as np
import pytest

import calib_probe
from calib_probe import ERROR, STATUS, call, messages, ok, trace

DEFAULT_4T = [[0.01, 1e7], [0.001, 1e6], [1e-05, 1000]] + [[0, 0]] * 5
DEFAULT_2T = [[0.01, 1e7], [0.001, 1e6], [0.0001, 50000], [1e-05, 1000]] + [[0, 0]] * 4

SOL_TEXT = """{
  "HEADER":
  {
    "MODE": "SOL",
    "VERSION": 1,
    "TIME": "",
    "DEVICE": "",
    "COMMENT": "",
    "PREAMP": "",
    "LASTINTERNALCALIB": "",
    "START": 1000,
    "STOP": 10000,
    "POINTS": 2,
    "COMPDELAY": [],
    "FREQLIMIT4T": [[0.01, 10000000], [0.001, 1000000], [1e-05, 1000], [0, 0], [0, 0], [0, 0], [0, 0], [0, 0]],
    "FREQLIMIT2T": [[0.01, 10000000], [0.001, 1000000], [0.0001, 50000], [1e-05, 1000], [0, 0], [0, 0], [0, 0], [0, 0]],
    "CURRENTINPUT": "CURRENTINPUT1",
    "VOLTAGEINPUT": "VOLTAGEINPUT1"
  },
  "TRACES":
  [
    {
      "CONDITION":
      {
        "FLAGS": 0,
        "VOLTAGECHANNEL": 0,
        "VOLTAGERANGES": [1 ,0.5],
        "CURRENTCHANNEL": 0,
        "CURRENTRANGES": [0.001],
        "OUTPUTCHANNEL": 0,
        "EXTVOLTAGEGAIN": 1,
        "EXTCURRENTGAIN": 1,
        "VOLTAGEOFFSET": 0,
        "CURRENTOFFSET": 0,
        "SHORTRL": [0, 0],
        "OPENRC": [0, 0],
        "LOADRC": [100, 0],
        "SHORT2TRL": [0, 0],
        "OPEN2TRC": [0, 0],
        "LOAD2TRC": [100, 0]
      },
      "TRACE":
      {
        "FREQUENCY": [1000 ,10000],
        "LOAD": [[100, 0.5] ,[100, 1.5]],
        "OPEN": [[0.25, -1000] ,[0.25, -100]],
        "SHORT": [[0.5, 0.125] ,[0.5, 1.25]]
      }
    }
  ]
}
"""


def sol_calib():
    return {"mode": 7, "freqLimit4T": DEFAULT_4T, "freqLimit2T": DEFAULT_2T,
            "traces": [trace([1000, 10000],
                             {0: [0.5 + 0.125j, 0.5 + 1.25j], 1: [0.25 - 1000j, 0.25 - 100j],
                              2: [100 + 0.5j, 100 + 1.5j]},
                             voltageRanges=[1, 0.5], loadRC=[100, 0], load2TRC=[100, 0])]}


def header_member(text, key):
    return next(line for line in text.splitlines() if line.strip().startswith('"%s"' % key))


def cal_text(header=None, traces=(), header_key="HEADER", traces_key="TRACES"):
    document = {}
    if header is not None:
        document[header_key] = header
    document[traces_key] = list(traces)
    return json.dumps(document).encode()


def cal_trace(condition=None, data=None):
    condition = {"VOLTAGERANGES": [1], "CURRENTRANGES": [0.001]} if condition is None else condition
    data = {"FREQUENCY": [1000, 2000], "SHORT": [[1, 2], [3, 4]]} if data is None else data
    return {"CONDITION": condition, "TRACE": data}


def parse(text, serial="dev8", calib=None):
    return call("parseJson", bytes=text, serial=serial, calib=calib or {})


class TestWriter:
    def test_sol_example_is_written_byte_for_byte(self):
        text = ok("writeJson", calib=sol_calib())["bytes"]
        assert text == SOL_TEXT.encode()
        document = json.loads(text)
        assert document["TRACES"][0]["TRACE"]["OPEN"] == [[0.25, -1000], [0.25, -100]]

    @pytest.mark.parametrize("field, value, written", [
        ("start", 1000, "1000"),
        ("start", 1e8, "1e+08"),
        ("start", 1e7, "10000000"),
        ("stop", 1e-05, "1e-05"),
        ("stop", 0.0001, "0.0001"),
        ("stop", 1 / 3, "0.33333333"),
        ("stop", 0, "0"),
    ])
    def test_reals_have_eight_significant_digits(self, field, value, written):
        calib = sol_calib()
        calib[field] = value
        text = ok("writeJson", calib=calib)["bytes"].decode()
        assert header_member(text, field.upper()).strip() == '"%s": %s,' % (field.upper(), written)

    def test_single_precision_fields_are_widened(self):
        calib = sol_calib()
        calib["traces"][0]["currentRanges"] = [0.01]
        text = ok("writeJson", calib=calib)["bytes"].decode()
        assert header_member(text, "CURRENTRANGES").strip() == '"CURRENTRANGES": [0.0099999998],'

    def test_without_traces_the_header_is_empty(self):
        text = ok("writeJson", calib={"mode": 9})["bytes"]
        assert text == b'{\n  "HEADER":\n  {\n  },\n  "TRACES":\n  [\n  ]\n}\n'
        assert json.loads(text) == {"HEADER": {}, "TRACES": []}

    def test_unnamed_mode_throws_and_leaves_the_bytes(self):
        calib = sol_calib()
        calib["mode"] = 9
        answer = call("writeJson", calib=calib, bytes=b"old")
        assert answer["error"] == "Invalid ImpedanceCalibMode_enum value"
        assert answer["bytes"] == b"old"

    def test_lll_names_and_trace_with_frequency_only(self):
        calib = sol_calib()
        calib["mode"] = 8
        second = trace([5, 6])
        calib["traces"].append(second)
        text = ok("writeJson", calib=calib)["bytes"].decode()
        document = json.loads(text)
        assert list(document["TRACES"][0]["TRACE"]) == ["FREQUENCY", "LOAD2", "LOAD1", "LOAD0"]
        assert document["TRACES"][1]["TRACE"] == {"FREQUENCY": [5, 6]}
        assert '        "FREQUENCY": [5 ,6]\n      }\n    }\n  ]\n}\n' in text

    def test_non_finite_reals_stay_json_and_read_back(self):
        calib = sol_calib()
        calib["start"] = None
        calib["stop"] = "inf"
        calib["traces"][0]["voltageOffset"] = "-inf"
        calib["traces"][0]["shortRL"] = [None, 1]
        text = ok("writeJson", calib=calib)["bytes"]
        document = json.loads(text)
        assert document["HEADER"]["START"] == "nan"
        assert document["HEADER"]["STOP"] == "inf"
        assert document["TRACES"][0]["CONDITION"]["VOLTAGEOFFSET"] == "-inf"
        back = ok("parseJson", bytes=text, serial="")["calib"]
        assert back["start"] is None and back["stop"] == "inf"
        assert back["traces"][0]["voltageOffset"] == "-inf"
        assert back["traces"][0]["shortRL"] == [None, 1]

    def test_texts_are_escaped_and_read_back_as_written(self):
        calib = sol_calib()
        calib["comment"] = 'say "hi" \\ <1k & &amp;\t\x01'
        text = ok("writeJson", calib=calib)["bytes"]
        assert json.loads(text)["HEADER"]["COMMENT"] == calib["comment"]
        assert ok("parseJson", bytes=text, serial="")["calib"]["comment"] == calib["comment"]


class TestReader:
    def test_written_text_reads_back(self):
        calib = sol_calib()
        calib.update(device="dev8", time="2026", comment="c", preamp="p", lastInternalCalib="l",
                     start=2000, stop=3e6, points=17, compDelay=[1e-9, 2e-9], currentInput=8, voltageInput=9)
        calib["traces"][0].update(flags=5, voltageChannel=9, currentChannel=8, outputChannel=1,
                                  extVoltageGain=2, extCurrentGain=0.5, voltageOffset=0.25,
                                  currentOffset=-0.5, shortRL=[0.1, 1e-9], openRC=[1e9, 1e-12],
                                  short2TRL=[0.2, 0], open2TRC=[2e9, 0])
        text = ok("writeJson", calib=calib)["bytes"]
        answer = ok("parseJson", bytes=text, serial="dev8")
        back = answer["calib"]
        for key in calib:
            if key != "traces":
                assert back[key] == calib[key], key
        got = back["traces"][0]
        for key, value in calib["traces"][0].items():
            if key in ("voltageRanges", "currentRanges", "extVoltageGain", "extCurrentGain"):
                np.testing.assert_array_equal(np.float32(got[key]), np.float32(value), key)
            else:
                assert got[key] == value, key
        assert got["prepared"]
        assert "Found device: dev8" in messages(answer, STATUS)

    def test_lower_case_keys_and_names(self):
        text = json.dumps({"header": {"mode": "sol", "currentinput": "auxin1", "start": 5},
                           "traces": [{"condition": {"voltageranges": [1], "currentranges": [2]},
                                       "trace": {"frequency": [1, 2], "load0": [[1, 2], [3, 4]]}}]})
        back = ok("parseJson", bytes=text.encode(), serial="")["calib"]
        assert (back["mode"], back["currentInput"], back["start"]) == (7, 8, 5)
        assert back["traces"][0]["data"][0] == [[1, 2], [3, 4]]

    @pytest.mark.parametrize("tables", [
        {"FREQLIMIT4T": [[1, 2]] * 7, "FREQLIMIT2T": [[3, 4]] * 8},
        {"FREQLIMIT2T": [[3, 4]] * 8},
        {"FREQLIMIT4T": [[1, 2]] * 8, "FREQLIMIT2T": [[3, 4]] * 9},
    ])
    def test_tables_not_of_eight_pairs_give_both_defaults(self, tables):
        header = {"MODE": "SL", "POINTS": 9}
        header.update(tables)
        back = ok("parseJson", bytes=cal_text(header, [cal_trace()]))["calib"]
        assert back["freqLimit4T"] == DEFAULT_4T and back["freqLimit2T"] == DEFAULT_2T
        assert (back["mode"], back["points"]) == (5, 9)

    def test_eight_pair_tables_are_taken_and_bad_pairs_are_nan(self):
        header = {"FREQLIMIT4T": [[1, 2]] * 7 + [[1, 2, 3]], "FREQLIMIT2T": [[3, 4]] * 8}
        answer = ok("parseJson", bytes=cal_text(header))
        assert answer["calib"]["freqLimit4T"][-1] == [None, None]
        assert answer["calib"]["freqLimit2T"] == [[3, 4]] * 8
        assert messages(answer, ERROR) == ["Illegal data pair in JSON."]

    def test_ranges_from_a_single_number_and_from_an_empty_list(self):
        one = ok("parseJson", bytes=cal_text({}, [cal_trace({"VOLTAGERANGES": 0.5, "CURRENTRANGES": [1, 2]})]))
        assert one["calib"]["traces"][0]["voltageRanges"] == [0.5]
        empty = parse(cal_text({}, [cal_trace({"VOLTAGERANGES": [], "CURRENTRANGES": [1]})]))
        assert empty["errorType"] == "ptree_bad_data"

    def test_complex_value_of_three_numbers_is_nan(self):
        data = {"FREQUENCY": [1, 2], "OPEN": [[1, 2, 3], [4, 5]]}
        answer = ok("parseJson", bytes=cal_text({}, [cal_trace(data=data)]))
        assert answer["calib"]["traces"][0]["data"][1] == [[None, None], [4, 5]]
        assert messages(answer, ERROR) == ["Illegal impedance value in JSON."]

    def test_two_terminal_standards_are_copied_unless_all_three_are_given(self):
        condition = {"VOLTAGERANGES": [1], "CURRENTRANGES": [1], "SHORTRL": [1, 2], "OPENRC": [3, 4],
                     "LOADRC": [5, 6], "SHORT2TRL": [7, 8]}
        got = ok("parseJson", bytes=cal_text({}, [cal_trace(condition)]))["calib"]["traces"][0]
        assert (got["short2TRL"], got["open2TRC"], got["load2TRC"]) == ([1, 2], [3, 4], [5, 6])
        condition.update(OPEN2TRC=[9, 10], LOAD2TRC=[11, 12])
        got = ok("parseJson", bytes=cal_text({}, [cal_trace(condition)]))["calib"]["traces"][0]
        assert (got["short2TRL"], got["open2TRC"], got["load2TRC"]) == ([7, 8], [9, 10], [11, 12])

    @pytest.mark.parametrize("header, error", [
        ({"CURRENTINPUT": "AUXIN3"}, "Invalid input type for current input."),
        ({"VOLTAGEINPUT": "CURRENTINPUT1"}, "Invalid input type for voltage input."),
    ])
    def test_unknown_input_names_fail_and_keep_the_old_header(self, header, error):
        before = {"comment": "old", "mode": 3, "traces": [trace([1, 2])]}
        answer = parse(cal_text(dict(header, COMMENT="new")), calib=before)
        assert answer["error"] == error
        assert answer["calib"]["comment"] == "old" and answer["calib"]["traces"] == []

    @pytest.mark.parametrize("header, serial, error", [
        ({"MODE": "INTERNAL", "DEVICE": "DEV12"}, "dev12", None),
        ({"MODE": "INTERNAL", "DEVICE": "DEV12"}, "dev13", "Internal calibration cannot be transferred between devices."),
        ({"DEVICE": "DEV12", "MODE": "INTERNAL"}, "dev13", "Internal calibration cannot be transferred between devices."),
        ({"MODE": "INTERNAL"}, "dev13", "Internal calibration cannot be transferred between devices."),
        ({"MODE": "SOL", "DEVICE": "DEV12"}, "dev13", None),
    ])
    def test_internal_calibration_stays_with_its_device(self, header, serial, error):
        answer = parse(cal_text(header, [cal_trace()]), serial=serial)
        assert answer.get("error") == error
        if error is None:
            assert answer["calib"]["mode"] == {"INTERNAL": 16, "SOL": 7}[header["MODE"]]

    def test_unknown_mode_is_none_and_unknown_keys_are_ignored(self):
        answer = ok("parseJson", bytes=cal_text({"MODE": "XYZ", "EXTRA": {"A": [1]}}, [cal_trace()]))
        assert answer["calib"]["mode"] == 0
        assert len(answer["calib"]["traces"]) == 1

    def test_incomplete_traces_are_dropped(self):
        traces = [cal_trace(), cal_trace({"VOLTAGERANGES": [1]}), cal_trace(data={"SHORT": [[1, 2]]})]
        answer = ok("parseJson", bytes=cal_text({}, traces))
        assert len(answer["calib"]["traces"]) == 1
        assert "Calib trace is invalid as some data is missing." in messages(answer, STATUS)

    def test_empty_text_changes_nothing_and_bad_syntax_fails_before_removing_traces(self):
        before = {"comment": "old", "traces": [trace([1, 2])]}
        assert len(ok("parseJson", bytes=b"", calib=before)["calib"]["traces"]) == 1
        answer = parse(b'{"HEADER": ', calib=before)
        assert answer["errorType"] == "json_parser_error"
        assert len(answer["calib"]["traces"]) == 1

    def test_deep_nesting_is_refused(self):
        answer = parse(b"[" * 100000)
        assert answer["errorType"] == "QVException"
        assert "nested deeper" in answer["error"]
