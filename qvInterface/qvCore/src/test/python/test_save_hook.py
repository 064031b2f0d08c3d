"""The save hook's JSON description of node trees, checked through the
"tree" reader, which builds a tree from a description and describes it
again: every element type, every field, and the shorthand field forms."""

import math
import re

import pytest

import savehook

SCOPE = {"timestamp": [5, 6], "firstsampletimestamp": [1, 2], "triggertimestamp": [3, 4],
         "dt": [1e-9, None], "enabledchannels": [1, 3],
         "channelenable": [[1, 0, 0, 0], [1, 1, 0, 0]], "channelinput": [[0, 1, 2, 3], [4, 5, 6, 7]],
         "triggerenable": [1, 0], "triggerinput": [2, 3],
         "channelbwlimit": [[1, 0, 1, 0], [0, 0, 0, 0]], "channelmath": [[0, 0, 0, 0], [1, 2, 3, 4]],
         "channelscaling": [[0.5, 1.0, None, 2.0], [1.0, 1.0, 1.0, 1.0]],
         "channeloffset": [[0.25, 0.0, 0.0, 0.0], [None, None, None, None]],
         "sequencenumber": [7, 8], "segmentnumber": [0, 1], "totalsegments": [1, 2], "blocknumber": [0, 0],
         "totalsamples": [3, 2], "datatransfermode": [0, 1], "blockmarker": [1, 1], "flags": [0, 4],
         "sampleformat": [0, 2], "samplecount": [3, 2], "wave16": [[1, -2, 3], []], "wave32": [[], []],
         "waveFloat": [[], [0.5, -1.5]], "timebase": [1e-8, 1e-8]}

# Every field of every element type, two samples each.
CASES = {
    "CoreString": {"timestamp": [1, 2], "value": ["a;b", "c\nd"]},
    "std::string": {"value": ["x", "y"]},
    "CoreInteger": {"timestamp": [1, 2], "value": [-5, 2**62]},
    "unsigned long": {"value": [0, 2**64 - 1]},
    "qvDemodSample": {"timestamp": [1, 2], "x": [0.5, None], "y": [-0.25, "inf"], "frequency": [1e6, 2e6],
                      "phase": [0.1, 0.2], "dio": [3, 4], "trigger": [0, 1], "auxin0": [1.0, 2.0],
                      "auxin1": [2.0, "-inf"]},
    "qvAuxInSample": {"timestamp": [1, 2], "ch0": [0.5, 1.5], "ch1": [2.5, 3.5]},
    "qvDioSample": {"timestamp": [1, 2], "dio": [255, 4294967295]},
    "CoreDouble": {"timestamp": [1000, 1001], "value": [0.125, None]},
    "CoreComplex": {"timestamp": [1, 2], "real": [1.0, 2.0], "imag": [-1.0, 0.0]},
    "qvPwaWave": {"timestamp": [1, 2], "samplecount": [10, 11], "frequency": [1e3, 2e3], "inputselect": [1, 2],
                  "oscselect": [0, 1], "harmonic": [1, 2], "type": [0, 1], "mode": [1, 0], "overflow": [0, 1],
                  "commensurable": [1, 0],
                  "bins": [{"binphase": [0.0, 0.5], "x": [1.0, 2.0], "y": [3.0, 4.0], "countbin": [5, 6]},
                           {"binphase": [], "x": [], "y": [], "countbin": []}]},
    "qvScopeWave": SCOPE,
    "qvTreeChanged": {"timestamp": [1, 2], "action": [1, 2], "name": ["/dev8/a", "/dev8/b"]},
    "CoreSweeperWave": {"timestamp": [1, 2], "samplecount": [2, 1], "flags": [1, 0], "sampleformat": [1, 2],
                        "sweepmode": [0, 1], "bandwidthmode": [2, 0],
                        "doubleColumns": [{"grid": [1.0, 2.0], "x": [0.5, None]}, {"grid": [3.0]}],
                        "unsignedColumns": [{"count": [4, 5]}, {}]},
    "CoreSpectrumWave": {"timestamp": [1, 2], "samplecount": [1, 1], "flags": [0, 1], "sampleformat": [1, 1],
                         "spectrummode": [0, 1], "window": [1, 2], "bandwidth": [1.0, 2.0], "rate": [3.0, 4.0],
                         "center": [5.0, 6.0], "resolution": [7.0, 8.0], "aliasingreject": [9.0, 10.0],
                         "nenbw": [1.5, 2.5], "overlap": [0.5, 0.25],
                         "doubleColumns": [{"r": [1.0]}, {"r": [2.0]}], "unsignedColumns": [{}, {"n": [3]}]},
    "CoreAdvisorWave": {"timestamp": [1, 2], "samplecount": [1, 2], "flags": [0, 1], "sampleformat": [0, 1],
                        "columns": [{"grid": [1.0], "x": [2.0], "y": [3.0]}, {"grid": [1.0, 2.0]}]},
    "CoreAsyncReply": {"timestamp": [1, 2], "sampletimestamp": [3, 4], "command": [5, 65535],
                       "resultcode": [0, 4294967295], "tag": [7, 8]},
    "CoreVectorData": {"timestamp": [1, 2], "flags": [0, 2], "elementType": [1, 6],
                       "data": [[1, 65535, 3], "text"]},
    "CoreImpedanceSample": {"timestamp": [1, 2], "realz": [50.0, 51.0], "imagz": [-20.0, -21.0],
                            "frequency": [1e3, 2e3], "phase": [0.1, 0.2], "flags": [3, 4], "trigger": [0, 1],
                            "param0": [1.0, 2.0], "param1": [3.0, 4.0], "drive": [0.1, 0.2], "bias": [0.0, 1.0]},
    "CoreCounterSample": {"timestamp": [1, 2], "counter": [-1, 7], "trigger": [0, 1]},
    "CoreTriggerSample": {"timestamp": [1, 2], "sampletick": [3, 4], "trigger": [5, 6], "missedtriggers": [7, 8],
                          "awgtrigger": [9, 10], "dio": [11, 12], "sequenceindex": [13, 14]},
}

HEADER = {"systemtime": 1558094703000000, "createdtimestamp": 1, "changedtimestamp": 2, "flags": 1,
          "moduleflags": 2, "chunksizebytes": 3, "name": "history 1", "status": 1, "groupindex": 4, "color": 5,
          "activerow": 6, "triggernumber": 7, "gridrows": 2, "gridcols": 3, "gridreserved": 8, "gridmode": 4,
          "gridoperation": 1, "griddirection": 2, "gridrepetitions": 9, "gridcoldelta": 0.5,
          "gridcoloffset": -0.5, "gridrowdelta": 1.5, "gridrowoffset": 2.5, "bandwidth": 10.0, "center": 1e6,
          "nenbw": 1.5}


def echo(tree):
    return savehook.run({"reader": "tree", "options": {"tree": tree}})["tree"]


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


@pytest.mark.parametrize("element_type", sorted(CASES))
def test_every_field_of_every_element_type_survives(element_type):
    chunk = {"samples": CASES[element_type], "header": HEADER, "trigger": 3, "last_timestamp": 9,
             "min_delta": 2, "fill_holes": True, "data_loss": True, "block_loss": False, "rate_change": True,
             "invalid_delta": True}
    node = {"type": element_type, "timebase": 1e-8, "multichunk": True, "equisampled": True,
            "chunks": [chunk, {"count": 0, "header": None}]}
    got = echo({"/dev8/node": node})["/dev8/node"]
    assert got["type"] == element_type
    assert (got["timebase"], got["multichunk"], got["equisampled"]) == (1e-8, True, True)
    first, second = got["chunks"]
    for field, values in CASES[element_type].items():
        assert same(first["samples"][field], values), field
    for field in ("trigger", "last_timestamp", "min_delta", "fill_holes", "data_loss", "block_loss",
                  "rate_change", "invalid_delta"):
        assert first[field] == chunk[field], field
    assert first["header"] == HEADER
    assert second["count"] == 0 and second["header"] is None


def test_shorthand_fields_last_sample_and_default_timestamp_setting():
    tree = {"/a": {"type": "qvDemodSample", "last": {"timestamp": 4, "x": 1.5},
                   "chunks": [{"count": 4, "samples": {"timestamp": {"start": 10, "step": 5},
                                                       "x": {"start": 0.5, "step": 0.25}, "dio": {"all": 7}}}]},
            "/b": {"type": "std::string"}, "/c": {"type": "qvNodeNone"}}
    got = echo(tree)
    samples = got["/a"]["chunks"][0]["samples"]
    assert samples["timestamp"] == [10, 15, 20, 25]
    assert samples["x"] == [0.5, 0.75, 1.0, 1.25]
    assert samples["dio"] == [7] * 4
    assert samples["y"] == [None] * 4
    assert got["/a"]["last"]["timestamp"] == 4 and got["/a"]["last"]["x"] == 1.5
    assert got["/a"]["timestamped"] is True and got["/b"]["timestamped"] is False
    assert got["/c"]["type"] == "qvNodeNone"


@pytest.mark.parametrize("node, message", [
    ({"type": "qvNoSuchSample"}, "node '/a': unknown type 'qvNoSuchSample'"),
    ({"type": "CoreDouble", "chunks": [{"samples": {"valeu": [1.0]}}]}, "node '/a': unknown field 'valeu'"),
    ({"type": "CoreDouble", "chunks": [{"samples": {"timestamp": [1, 2], "value": [1.0]}}]},
     "node '/a': field 'value' holds 1 values where 2 are expected"),
    ({"type": "CoreDouble", "chunks": [{"samples": {"value": {"all": 1.0}}}]},
     "node '/a': no \"count\" and no list field give the number of samples"),
    ({"type": "CoreInteger", "chunks": [{"samples": {"value": [1.5]}}]},
     "node '/a': field 'value': not an integer: 1.5"),
])
def test_malformed_descriptions_name_node_and_field(node, message):
    with pytest.raises(savehook.SaveHookError, match="^" + re.escape(message) + "$") as error:
        echo({"/a": node})
    assert error.value.log == []
