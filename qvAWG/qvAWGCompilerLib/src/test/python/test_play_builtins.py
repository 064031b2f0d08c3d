"""The play and prefetch built-ins through awgtool builtins: combined waveforms beside numpy's stacking of the
zero-padded inputs, the wait of a play another core plays beside the cycle count worked out in Python, and the
output masks and refusals a user meets."""

import numpy as np
import pytest

import awgtool
from awgtool import builtin, table_wave, wave_arg

TALUMBO, VOSKET = 0, 1
RNG = np.random.default_rng(7)


def padded_columns(*waves, frames=0):
    """The waves side by side as numpy stacks them, each zero-padded to the longest (or frames)."""
    length = max([frames] + [len(w) for w in waves])
    return np.column_stack([np.pad(w, (0, length - len(w))) for w in waves])


@pytest.mark.parametrize("lengths", [(32, 48), (64, 64), (96, 16)])
def test_combined_waveform_matches_numpy(lengths):
    a, b = (RNG.uniform(-1, 1, n) for n in lengths)
    [play] = awgtool.builtins([builtin("playWave", wave_arg("a"), wave_arg("b"))],
                              waves=[table_wave("a", a), table_wave("b", b)])
    node = play["placement"]
    assert node["channels"] == 2
    assert node["length"] == max(lengths)
    np.testing.assert_array_equal(node["samples"], padded_columns(a, b).ravel())
    assert node["outputMask"] == 0x3EFE
    padded = ["the given waveforms are not of same length, shorter waveforms will be filled with zeros to "
              "match the length of the longest waveform"]
    assert play["warnings"] == (padded if lengths[0] != lengths[1] else [])


def test_combined_waveform_takes_the_longest_of_every_core():
    a, b, c = RNG.uniform(-1, 1, 32), RNG.uniform(-1, 1, 48), RNG.uniform(-1, 1, 80)
    [play] = awgtool.builtins([builtin("playWave", *map(wave_arg, "abc"))], core_count=2,
                              waves=[table_wave("a", a), table_wave("b", b), table_wave("c", c)])
    node = play["placement"]
    np.testing.assert_array_equal(node["samples"], padded_columns(a, b, frames=80).ravel())
    assert node["groupWaves"] == [node["wave"], "c"]


def test_auxiliary_waveform_matches_numpy():
    a, b = RNG.uniform(-1, 1, 64), RNG.uniform(-1, 1, 32)
    [play] = awgtool.builtins([builtin("playAuxWave", wave_arg("a"), wave_arg("b"))],
                              waves=[table_wave("a", a), table_wave("b", b)])
    node = play["placement"]
    # Four auxiliary outputs interleaved into one channel, the unused two silent.
    zeros = np.zeros(64)
    np.testing.assert_array_equal(node["samples"], padded_columns(a, b, zeros, zeros).ravel())
    assert (node["channels"], node["outputMask"], node["rate"], node["aux"], node["length"]) == (1, 0x3FC3, 5,
                                                                                                True, 0)


def wait_cycles(device, length, rate):
    shift = max(rate, 0)
    if device == VOSKET:
        return max((2 ** shift * (length + 7)) // 8 - 3, 0)
    return (((length + 3) << shift) & 0xFFFFFFFF) >> 2


@pytest.mark.parametrize("device", [TALUMBO, VOSKET])
@pytest.mark.parametrize("length", [8, 64, 1000, 4096])
@pytest.mark.parametrize("rate", [-1, 0, 2, 7, 13])
def test_wait_for_a_play_of_another_core(device, length, rate):
    w = RNG.uniform(-1, 1, length)
    args = [1, wave_arg("w")] + ([rate] if rate >= 0 else [])
    [play] = awgtool.builtins([builtin("playWave", *args)], device=device, core_count=2, core_index=1,
                              waves=[table_wave("w", w)])
    assert play["entries"][0] == "[dummyplay]"
    assert awgtool.stored_words(play["entries"][1:]) == {30: wait_cycles(device, length, rate)}
    assert play["placement"]["groupWaves"] == ["w", None]


def test_indexed_wait_and_auxiliary_wait():
    w = RNG.uniform(-1, 1, 200)
    indexed, aux = awgtool.builtins([builtin("playWaveIndexed", 1, wave_arg("w"), 0, 120),
                                     builtin("playAuxWave", 1, wave_arg("w"), 9)],
                                    core_count=2, core_index=1, waves=[table_wave("w", w)])
    assert awgtool.stored_words(indexed["entries"][1:]) == {30: wait_cycles(TALUMBO, 120, -1) + 3}
    assert awgtool.stored_words(aux["entries"][1:]) == {30: 4 * wait_cycles(TALUMBO, 200, 7)}


def test_explicit_prefetch_plays_without_waveform():
    w = RNG.uniform(-1, 1, 64)
    [play] = awgtool.builtins([builtin("playWave", 1, wave_arg("w"))], device=VOSKET, core_count=2, core_index=1,
                              waves=[table_wave("w", w)], wide_addressing=True)
    assert play["entries"] == ["[play]"]
    assert play["placement"]["wave"] is None and play["placement"]["length"] == 64


MASKS = [
    ((wave_arg("a"),), 0x3FFE),
    ((wave_arg("a"), wave_arg("b")), 0x3EFE),
    ((wave_arg("pair"),), 0x3EFE),
    ((2, wave_arg("a"), 1, wave_arg("b")), 0x3F7D),
    ((1, 2, wave_arg("a")), 0x3FFC),
    ((1, "", 2, wave_arg("a")), 0x3EFF),
]


def test_output_masks():
    a, b = RNG.uniform(-1, 1, 64), RNG.uniform(-1, 1, 64)
    calls = awgtool.builtins([builtin("playWave", *args) for args, _ in MASKS],
                             waves=[table_wave("a", a), table_wave("b", b), table_wave("pair", np.ones((64, 2)))])
    assert [c["placement"]["outputMask"] for c in calls] == [mask for _, mask in MASKS]
    # The empty first channel sends a alone to the second output.
    assert calls[-1]["placement"]["wave"] == "a" and calls[-1]["placement"]["channelMask"] == 2


def test_indexed_play_behind_its_offset():
    w = RNG.uniform(-1, 1, 64)
    [play] = awgtool.builtins([builtin("playWaveIndexed", wave_arg("w"), 8, 32)], waves=[table_wave("w", w)])
    assert play["entries"] == ["addi R1, R0, 8", "[setvar]", "[play]"]
    node = play["placement"]
    assert node["offsetRegister"] == 1 and node["next"]["offsetRegister"] == 1
    assert node["next"]["length"] == 32


@pytest.mark.parametrize("call,device,message", [
    (builtin("playWave", wave_arg("a"), wave_arg("a"), wave_arg("a")), TALUMBO,
     "can't play channel 3, valid values for channel are from 1 to 2"),
    (builtin("playWave", wave_arg("a"), 100, wave_arg("a")), TALUMBO,
     "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed"),
    (builtin("prefetch", wave_arg("a")), VOSKET, "explicit prefetch is not supported on this HW type"),
    (builtin("playWaveDigTrigger", 1, wave_arg("a")), VOSKET,
     "minimal waveform length for playWaveDigTrigger() command is 128 samples"),
    (builtin("setWaveDIO", {"cvar": 1}, wave_arg("a")), VOSKET,
     "setWaveDIO expects a const as the first argument"),
    (builtin("playAuxWave", wave_arg("pair")), TALUMBO, "wave 'pair' expected to have 1 channel(s) but has 2"),
])
def test_refusals(call, device, message):
    [result] = awgtool.builtins([call], device=device,
                                waves=[table_wave("a", np.zeros(64)), table_wave("pair", np.zeros((64, 2)))])
    assert result["error"]["message"] == message
