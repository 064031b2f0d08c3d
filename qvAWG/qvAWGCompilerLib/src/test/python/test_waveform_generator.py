"""The waveform generator's frame through awgtool wave: reuse of equal calls, deprecated and unknown names,
argument conversions with their messages and positions, and the size limit of a result."""

import numpy as np
import pytest

import awgtool
from awgtool import call, result


def test_equal_calls_share_one_waveform():
    out = awgtool.waves([call("zeros", 16), call("zeros", 16), call("zeros", 16.0), call("zeros", np.uint32(16)),
                         call("zeros", 16.0)])
    names = [r["name"] for r in out["results"]]
    assert names[0] == names[1] and names[2] == names[4]
    assert len(set(names)) == 3
    assert [r["refCount"] for r in out["results"]] == [2, 2, 2, 1, 2]


def test_reused_waveform_repeats_no_warning_but_the_deprecation():
    out = awgtool.waves([call("mask", 4, 5), call("mask", 4, 5), call("marker", 4, 5)])
    deprecated = "function 'mask' is deprecated, please use 'marker'"
    assert out["warnings"] == [
        deprecated, "mask value 5 is larger than the maximum possible value 3, will be capped to 1", deprecated,
        "marker value 5 is larger than the maximum possible value 3, will be capped to 1"]
    assert out["results"][0]["name"] == out["results"][1]["name"] != out["results"][2]["name"]


def test_results_of_derived_functions_are_reused_by_argument_name():
    out = awgtool.waves([call("ones", 4), call("scale", result(0), 0.5), call("scale", result(0), 0.5),
                         call("scale", result(0), 0.25)])
    names = [r["name"] for r in out["results"]]
    assert names[1] == names[2] != names[3]


LENGTH = "argument 1 (length) of zeros"


@pytest.mark.parametrize("name,args,cls,message,position", [
    ("zeros", (-1,), "WaveformGeneratorValueException", LENGTH + " must be positive", 1),
    ("zeros", (-1.0,), "WaveformGeneratorValueException", LENGTH + " must be positive", 1),
    ("zeros", (4294967296.0,), "WaveformGeneratorValueException", LENGTH + " out of range, positive overflow", 1),
    ("zeros", ("16",), "WaveformGeneratorException", LENGTH + " must be a const", 0),
    ("zeros", (), "WaveformGeneratorException", "function 'zeros' expects 1 argument(s), 0 argument(s) given", 0),
    ("nosuch", (1,), "WaveformGeneratorValueException", "calling unknown function 'nosuch'", 0),
    ("scale", (1, 2), "WaveformGeneratorException", "argument 1 (wave) of scale must be a string", 0),
    ("flip", ("nowave",), "WaveformGeneratorValueException", "tried to 'flip' the unknown waveform 'nowave'", 1),
    # Longer than the largest image a device takes.
    ("zeros", (2 ** 30 + 1,), "WaveformGeneratorValueException", LENGTH + " out of range, positive overflow", 1),
    ("sine", (np.uint32(2 ** 32 - 1), 0, 1), "WaveformGeneratorValueException",
     "argument 1 (length) of sine out of range, positive overflow", 1),
    ("marker", (2 ** 31 - 1, 1), "WaveformGeneratorValueException",
     "argument 1 (samples) of marker out of range, positive overflow", 1),
])
def test_argument_errors(name, args, cls, message, position):
    assert awgtool.wave_of(name, *args)["error"] == {"class": cls, "message": message, "position": position}


@pytest.mark.parametrize("value,length", [(-0.5, 0), (True, 1), (np.uint32(3), 3), (2.9, 2), (0.0, 0)])
def test_lengths_convert_like_unsigned_numbers(value, length):
    assert len(awgtool.wave_of("zeros", value)["samples"]) == length


def test_join_beyond_the_largest_image_is_refused_before_it_is_made():
    out = awgtool.waves([call("ones", 8), call("join", result(0), result(0), 2 ** 30)])
    assert out["error"] == {"class": "WaveformGeneratorValueException", "position": 3,
                            "message": "argument 3 (interpolation length) of join out of range, positive overflow"}
