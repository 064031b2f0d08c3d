"""The instruments a user gets: the device list of the command line, the
device type of each and the resonance that demodulator 0 answers its
oscillator with."""

import argparse
import re

import numpy as np
import pytest

from qvsim import Simulator
from qvsim.__main__ import device_list, main
from qvsim.devices import DEFAULT_RESONANCE, DEVICE_TYPES
from qvsim.sweptresponse import lorentzian


@pytest.mark.parametrize("text, devices", [
    ("dev8", [("dev8", "OndraLI")]),
    ("dev8,dev9:PellasLI", [("dev8", "OndraLI"), ("dev9", "PellasLI")]),
    ("dev1:Sirel8,,dev2:TarvoPLL", [("dev1", "Sirel8"), ("dev2", "TarvoPLL")]),
    ("", []),
])
def test_device_list_gives_each_serial_its_type(text, devices):
    assert device_list(text) == devices


@pytest.mark.parametrize("text, message", [
    ("dev8:VLA50", "unknown device type 'VLA50' (known: OndraLI, PellasLI, TarvoPLL, Sirel4, Sirel8, Marlo, "
                   "OndraIA, TarvoIA)"),
    ("dev8:pellasli", "unknown device type 'pellasli'"),
    (":PellasLI", "':PellasLI' names no serial"),
])
def test_device_list_refuses_what_names_no_known_instrument(text, message):
    with pytest.raises(argparse.ArgumentTypeError, match=re.escape(message)):
        device_list(text)


def test_help_lists_the_device_types(capsys):
    with pytest.raises(SystemExit):
        main(["--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert "Types: %s; the default is OndraLI" % ", ".join(DEVICE_TYPES) in text



def test_help_says_which_device_types_serve_which_modules(capsys):
    with pytest.raises(SystemExit):
        main(["--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert "impedance analyser (impedanceModule): OndraIA, TarvoIA" in text
    assert "AWG compiler targets (awgModule): PellasLI (Pellas), Sirel4 and Sirel8 (Sirel)" in text
    assert "synchronisation (multiDeviceSyncModule): two or more devices of one family" in text
    # Every example line starts a simulator with known types only.
    for line in re.findall(r"--devices (\S+)", text.partition("examples:")[2]):
        assert all(devtype in DEVICE_TYPES for _, devtype in device_list(line)), line

def test_devices_report_their_types():
    sim = Simulator(devices=device_list("dev8,dev9:PellasLI"))
    assert sim.get_node("/dev8/features/devtype") == b"OndraLI"
    assert sim.get_node("/dev9/features/devtype") == b"PellasLI"
    assert sim.get_node("/qv/devices/connected") == b"DEV8,DEV9"


def test_devices_have_a_board_revision_and_a_maximum_frequency():
    sim = Simulator(devices=device_list("dev8:OndraIA"))
    sim.add_device("dev9", devtype="TarvoIA", board_revision="1.3a", maxfreq=5e6)
    # An Ondra device's sync engine keeps the revision it was made with.
    sim.add_device("dev10", devtype="OndraIA", board_revision="1.3")
    assert sim.get_node("/dev8/system/boardrevisions/0") == b"1.4"
    assert sim.get_node("/dev9/system/boardrevisions/0") == b"1.3a"
    assert sim.get_node("/dev10/system/boardrevisions/0") == b"1.3"
    assert sim.get_node("/dev8/system/properties/maxfreq") == 50e6
    assert sim.get_node("/dev9/system/properties/maxfreq") == 5e6


def test_demodulator_0_answers_the_oscillator_with_the_resonance():
    sim = Simulator()
    k = np.arange(8)
    for freq in (100e3, 104e3, 80e3):
        sim.set_node("/dev8/oscs/0/freq", freq)
        generator = sim.node("/dev8/demods/0/sample").stream.config.generator
        got = generator(k, np.full(8, 2 ** 62, dtype=np.uint64))
        z = lorentzian(freq, DEFAULT_RESONANCE["center"], DEFAULT_RESONANCE["width"])
        assert np.array_equal(got["frequency"], np.full(8, freq))
        assert np.allclose(np.abs(got["x"] + 1j * got["y"] - z), 0.0, atol=1.5 * DEFAULT_RESONANCE["noise"])
    # The other demodulators, and every one of a device without a resonance,
    # send the plain signal.
    sim.add_device("dev2", resonance=None)
    assert sim.node("/dev8/demods/1/sample").stream.config.generator is None
    assert sim.node("/dev2/demods/0/sample").stream.config.generator is None
