"""Editing, marker and combining functions through awgtool wave: constant and marker waveforms, flip,
circshift, cut, scale, add, interleave, filter, multiply and join."""

import numpy as np
import pytest
import scipy.signal

import awgtool
from awgtool import call, file_wave, result


def vect(*values):
    return call("vect", *values)


def last(steps):
    out = awgtool.waves(steps)
    assert "error" not in out, out["error"]
    return out


def two_channel_file(tmp_path, frames):
    """A two-channel text waveform: channel 0 holds 0.01 k, channel 1 -0.01 k in frame k."""
    path = tmp_path / "two.csv"
    path.write_text("".join(f"{0.01 * k},{-0.01 * k}\n" for k in range(frames)))
    return file_wave(path, "two")


@pytest.mark.parametrize("steps,samples,markers", [
    ([call("zeros", 0)], [], []),
    ([call("zeros", -0.5)], [], []),
    ([call("ones", 3)], [1.0, 1.0, 1.0], [0, 0, 0]),
    ([call("ramp", 4, 0, 1)], [0, 0.25, 0.5, 0.75], [0] * 4),
    ([call("ramp", 3, 0.5, -1.0)], [0.5, 0.0, -0.5], [0] * 3),
    ([vect()], [], []),
    ([vect(0.5, -2, True)], [0.5, -2, 1], [0] * 3),
    ([call("marker", 3, 2)], [0] * 3, [2] * 3),
    ([call("marker", 2, -1)], [0, 0], [3, 3]),
    ([call("lfsrGaloisMarker", 7, 1, 6, 1)], [0] * 7, [1, 0, 1, 1, 1, 0, 0]),
    ([call("lfsrGaloisMarker", 9, 2, 6, 1)], [0] * 9, [2, 0, 2, 2, 2, 0, 0, 2, 0]),
    ([vect(0.1, 0.2, 0.3), call("flip", result(0))], [0.3, 0.2, 0.1], [0] * 3),
    ([vect(0, 1, 2, 3), call("circshift", result(0), 1)], [1, 2, 3, 0], [0] * 4),
    ([vect(0, 1, 2, 3), call("circshift", result(0), 4)], [0, 1, 2, 3], [0] * 4),
    ([vect(0, 1, 2, 3, 4, 5), call("cut", result(0), 2, 4)], [2, 3, 4], [0] * 3),
    ([vect(0, 1, 2, 3, 4, 5), call("cut", result(0), 4, 2)], [4, 3, 2], [0] * 3),
    ([call("marker", 4, 1), call("scale", result(0), 0.5)], [0] * 4, [1] * 4),
    ([vect(0.1, 0.2), call("scale", result(0), -2.0)], [-0.2, -0.4], [0, 0]),
    ([vect(0.5, 0.5, 0.5, 0.5), vect(0.25, -0.25), call("add", result(0), result(1))],
     [0.75, 0.25, 0.5, 0.5], [0] * 4),
    ([call("marker", 2, 1), call("marker", 3, 2), call("add", result(0), result(1))], [0] * 3, [3, 3, 2]),
    ([vect(0.5, 0.5, 0.5, 0.5), vect(0.5, -0.5), call("multiply", result(0), result(1))],
     [0.25, -0.25, 0, 0], [0] * 4),
    ([call("marker", 2, 1), call("marker", 2, 1), call("multiply", result(0), result(1))], [0, 0], [1, 1]),
    ([call("marker", 2, 1), call("zeros", 2), call("multiply", result(0), result(1))], [0, 0], [0, 0]),
    ([vect(0, 0), vect(1, 1), call("join", result(0), result(1))], [0, 0, 1, 1], [0] * 4),
    ([vect(0, 0), vect(1, 1), call("join", result(0), result(1), 4)], [0, 0, 0.25, 0.5, 0.75, 1, 1, 1], [0] * 8),
    ([call("marker", 1, 1), call("marker", 1, 2), call("join", result(0), result(1), 2)], [0] * 4, [1, 3, 3, 2]),
    ([vect(0.5), vect(1), call("join", result(0), result(1), 1, "ignored", 7)], [0.5, 1, 1], [0] * 3),
])
def test_results(steps, samples, markers):
    out = last(steps)
    assert out["samples"].tolist() == pytest.approx(samples, rel=0, abs=1e-15)
    assert out["markers"] == markers
    assert out["markerBits"] == [int(np.bitwise_or.reduce(markers)) if markers else 0]


@pytest.mark.parametrize("steps,warnings", [
    ([call("marker", 8, 5)], ["marker value 5 is larger than the maximum possible value 3, will be capped to 1"]),
    ([call("mask", 8, -1)], ["function 'mask' is deprecated, please use 'marker'",
                             "mask value -1 is larger than the maximum possible value 3, will be capped to 3"]),
    ([vect(*[0.0] * 101)],
     ["using vect with more that 100 arguments is discouraged, use CSV files to define your waveforms instead"]),
    ([vect(*[0.0] * 100)], []),
    ([vect(-0.5, 0.5), call("scale", result(0), 2)], []),
    ([vect(0.6), call("scale", result(0), 2)],
     ["scale has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]),
    ([vect(0.8), vect(0.8), vect(-0.8), call("add", result(0), result(1), result(2))],
     ["add has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]),
    ([vect(2.0), vect(0.25), call("multiply", result(0), result(1))],
     ["multiply has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]),
])
def test_warnings(steps, warnings):
    assert last(steps)["warnings"] == warnings


def test_capped_marker_still_holds_the_value_without_samples():
    out = last([call("marker", 0, 6)])
    assert out["markers"] == [] and out["markerBits"] == [2]


def test_multiply_warns_on_a_partial_product():
    out = last([vect(2.0), vect(0.25), call("multiply", result(0), result(1))])
    assert out["samples"].tolist() == [0.5]


def test_interleave_pads_the_shorter_waveform_once():
    out = last([vect(0.1, 0.2), vect(0.3, 0.4, 0.5), call("interleave", result(0), result(1))])
    assert out["samples"].tolist() == [0.1, 0.3, 0.2, 0.4, 0.0, 0.5]
    assert out["channels"] == 1
    assert out["warnings"] == ["the given waveforms are not of same length, shorter waveforms will be filled "
                               "with zeros to match the length of the longest waveform"]


def test_interleave_keeps_the_first_channels_marker_bits():
    out = last([call("marker", 2, 1), call("marker", 2, 2), call("interleave", result(0), result(1))])
    assert out["markers"] == [1, 2, 1, 2]
    assert out["markerBits"] == [1]


@pytest.mark.parametrize("b,a", [
    ([1.0], [2.0]),
    ([1.0], [1.0, -0.5]),
    ([0.2, 0.3, -0.1], [1.0, -0.5, 0.25]),
    ([0.5, 0.5], [1.5, 0.3, -0.2, 0.1]),
])
def test_filter_equals_lfilter(b, a):
    x = [0.3, -0.2, 0.9, 0.0, 0.4, -0.7, 0.1, 0.25, 0.6, -0.3]
    out = last([vect(*b), vect(*a), vect(*x), call("filter", result(0), result(1), result(2))])
    np.testing.assert_allclose(out["samples"], scipy.signal.lfilter(b, a, x), rtol=0, atol=1e-12)
    assert out["markers"] == [0] * len(x)


def test_filter_of_an_empty_signal_is_empty():
    out = last([vect(1.0), vect(1.0), call("zeros", 0), call("filter", result(0), result(1), result(2))])
    assert out["samples"].tolist() == [] and out["channels"] == 1


def test_frames_of_two_channel_waveforms(tmp_path):
    frames = [[0.01 * k, -0.01 * k] for k in range(8)]
    steps = [two_channel_file(tmp_path, 8)]

    def frames_of(steps_after):
        out = last(steps + steps_after)
        assert out["channels"] == 2
        return out["samples"].reshape(-1, 2).tolist()

    assert frames_of([call("flip", result(0))]) == frames[::-1]
    assert frames_of([call("circshift", result(0), 3)]) == frames[3:] + frames[:3]
    assert frames_of([call("cut", result(0), 2, 4)]) == frames[2:5]
    assert frames_of([call("cut", result(0), 5, 3)]) == frames[5:2:-1]
    joined = frames_of([call("join", result(0), result(0), 2)])
    step = [(frames[0][c] - frames[7][c]) / 2 + frames[7][c] for c in range(2)]
    assert joined == frames + [step, frames[0]] + frames


def test_products_of_channels_and_frames_do_not_wrap(tmp_path):
    # 2 channels x 2^31 frames is 2^32: in 32 bits it would wrap to 0 and pass the range check.
    steps = [two_channel_file(tmp_path, 12)]
    assert awgtool.waves(steps + [call("cut", result(0), np.uint32(2 ** 31), 1)])["error"] == {
        "class": "WaveformGeneratorValueException",
        "message": "argument 2 (from) of cut is greater than the waveform length", "position": 2}
    # 2^31 + 1 frames of 12 turn by 9 frames; a 32-bit product would turn by 1.
    frames = last(steps + [call("circshift", result(0), np.uint32(2 ** 31 + 1))])["samples"].reshape(-1, 2)
    assert frames[0].tolist() == [0.09, -0.09]


@pytest.mark.parametrize("steps,samples,channels", [
    ([call("zeros", 0), call("circshift", result(0), 3)], [], 1),
    ([vect(1, 2, 3), call("cut", result(0), 1, 1)], [], 0),
    ([vect(1, 2, 3), call("cut", result(0), 1, 1), call("flip", result(1))], [], 0),
    ([call("zeros", 0), call("ones", 8), call("join", result(0), result(1), 4)], [1.0] * 8, 1),
    ([call("ones", 8), call("zeros", 0), vect(0.5), call("join", result(0), result(1), result(2), 2)],
     [1.0] * 8 + [0.5], 1),
])
def test_empty_waveforms_edit_to_empty_or_drop_their_segment(steps, samples, channels):
    out = last(steps)
    assert out["samples"].tolist() == samples
    assert out["channels"] == channels


TWO_CHANNELS = "inconsistent number of channels in waveform {} command (waveform two has 2, expected 1)"


@pytest.mark.parametrize("steps,cls,message,position", [
    ([call("ramp", 4, 1.5, 0)], "WaveformGeneratorValueException",
     "argument 2 of ramp is out of the allowed range of -1.0 to 1.0", 2),
    ([call("ramp", 4, 0, -1.01)], "WaveformGeneratorValueException",
     "argument 3 of ramp is out of the allowed range of -1.0 to 1.0", 3),
    ([vect(1, 2, "x")], "WaveformGeneratorException", "argument 3 (amplitude) of vect must be a const", 0),
    ([call("lfsrGaloisMarker", 7, 3, 6, 1)], "WaveformGeneratorException", "2 (markerBit) value 3 must be 1 or 2", 0),
    ([call("lfsrGaloisMarker", 7, 1, 6, 0)], "WaveformGeneratorException",
     "argument 4 (initial), LFSR initial value, can't be 0", 0),
    ([call("marker", 4, 4294967296.0)], "WaveformGeneratorValueException",
     "argument 2 (markerValue) of marker out of range, positive overflow", 2),
    ([call("marker", 4, -2147483649.0)], "WaveformGeneratorValueException",
     "argument 2 (markerValue) of marker out of range, negative overflow", 2),
    ([vect(1, 2, 3), call("cut", result(0), 3, 1)], "WaveformGeneratorValueException",
     "argument 2 (from) of cut is greater than the waveform length", 2),
    ([vect(1, 2, 3), call("cut", result(0), 1, 3)], "WaveformGeneratorValueException",
     "argument 3 (to) of cut is greater than the waveform length", 3),
    ([vect(1, 2, 3), call("circshift", result(0), -1)], "WaveformGeneratorValueException",
     "argument 2 (n) of circshift must be positive", 2),
    ([call("scale", 1, 2)], "WaveformGeneratorException", "argument 1 (wave) of scale must be a string", 0),
    ([call("flip", "none")], "WaveformGeneratorValueException", "tried to 'flip' the unknown waveform 'none'", 1),
    ([vect(1), call("add", result(0))], "WaveformGeneratorException",
     "function 'add' expects at least 2 argument(s), 1 arguments given", 0),
    ([vect(1), call("add", result(0), 2)], "WaveformGeneratorException",
     "function 'add' expects just waveforms (string or wave) as arguments", 0),
    ([vect(1), call("add", result(0), result(0), "none")], "WaveformGeneratorValueException",
     "tried to 'add' the unknown waveform 'none'", 3),
    ([vect(1), call("interleave", 1, result(0))], "WaveformGeneratorException",
     "function 'interleave' expects just waveforms (string or wave) as arguments", 0),
    ([vect(1), call("filter", result(0), result(0))], "WaveformGeneratorException",
     "function 'filter' expects 3 argument(s), 2 argument(s) given", 0),
    ([vect(), vect(1), call("filter", result(1), result(0), result(1))], "WaveformGeneratorValueException",
     "wave a needs at least one argument", 0),
    ([vect(0, 1), call("filter", result(0), result(0), result(0))], "WaveformGeneratorValueException",
     "first element of wave a can't be zero", 0),
    ([vect(), vect(1), call("filter", result(0), result(1), result(1))], "WaveformGeneratorValueException",
     "wave b needs at least one argument", 0),
    ([vect(1), call("multiply", result(0))], "WaveformGeneratorException",
     "function 'multiply' expects at least 2 argument(s), 1 arguments given", 0),
    ([vect(1), call("multiply", result(0), 0.5)], "WaveformGeneratorException",
     "function 'multiply' expects just waveforms (string or wave) as arguments", 0),
    ([vect(1), call("multiply", result(0), result(0), "none")], "WaveformGeneratorValueException",
     "tried to 'multiply' the unknown waveform 'none'", 3),
    ([vect(1), call("join", result(0))], "WaveformGeneratorException",
     "function 'join' expects at least 2 argument(s), 1 arguments given", 0),
    ([vect(1), call("join", result(0), 3)], "WaveformGeneratorException", "join expects at least 2 waveforms", 0),
    ([vect(1), call("join", 3, result(0))], "WaveformGeneratorException", "join expects at least 2 waveforms", 0),
    ([vect(1), call("join", result(0), "none")], "WaveformGeneratorValueException",
     "tried to 'join' the unknown waveform 'none'", 2),
    ([vect(1), call("join", result(0), result(0), result(0), -1)], "WaveformGeneratorValueException",
     "argument 4 (interpolation length) of join must be positive", 4),
    ([vect(1), call("join", result(0), result(0), "x")], "WaveformGeneratorValueException",
     "tried to 'join' the unknown waveform 'x'", 3),
])
def test_errors(steps, cls, message, position):
    assert awgtool.waves(steps)["error"] == {"class": cls, "message": message, "position": position}


@pytest.mark.parametrize("function", ["add", "multiply", "join"])
def test_channel_counts_must_agree(tmp_path, function):
    out = awgtool.waves([vect(1), two_channel_file(tmp_path, 4), call(function, result(0), result(1))])
    assert out["error"] == {"class": "WaveformGeneratorValueException", "message": TWO_CHANNELS.format(function),
                            "position": 2}


def test_filter_takes_one_channel_only(tmp_path):
    out = awgtool.waves([vect(1), two_channel_file(tmp_path, 4), call("filter", result(0), result(0), result(1))])
    assert out["error"]["message"] == "the filter function just supports one channel waveforms"


def test_waveform_arguments_read_their_file_and_cut_it_to_a_playable_length(tmp_path):
    path = tmp_path / "w.csv"
    path.write_text("".join(f"{k / 1000}\n" for k in range(1001)))
    out = last([file_wave(path, "w"), call("scale", result(0), 0.5)])
    assert out["warnings"] == ["waveform 'w' cut down to playable length from 1001 to 1000 samples (should be a "
                               "multiple of 8 samples for single channel or 4 samples for dual channel waveforms)"]
    np.testing.assert_allclose(out["samples"], np.arange(1000) / 2000, rtol=1e-15)


def test_unreadable_file_is_a_table_error(tmp_path):
    out = awgtool.waves([file_wave(tmp_path / "missing.csv", "w"), call("flip", result(0))])
    assert out["error"] == {"class": "WavetableException", "position": 0,
                            "message": f"no such file or directory: '{tmp_path / 'missing.csv'}'"}
