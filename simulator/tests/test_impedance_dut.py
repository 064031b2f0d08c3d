"""The load behind an impedance analyser: the impedance stream answers the
swept oscillator with the load's impedance, the channel's voltage and
current demodulators carry the drive and the drive over the impedance, the
other demodulators what they sent before; the nodes a compensation reads."""

import struct

import numpy as np
import pytest

from qvsim import Msg, RawClient, Simulator
from qvsim.control import ControlServer
from test_streams import streamed, subscribe
from wire import DEMOD

IMPEDANCE = np.dtype([("timestamp", "<u8"), ("realz", "<f8"), ("imagz", "<f8"), ("frequency", "<f8"),
                      ("phase", "<f8"), ("flags", "<u4"), ("trigger", "<u4"), ("param0", "<f8"),
                      ("param1", "<f8"), ("drive", "<f8"), ("bias", "<f8")])


@pytest.fixture
def analyser():
    with Simulator(devices=[("dev2", "OndraIA"), ("dev1", "TarvoIA"), ("dev8", "OndraLI")]) as sim:
        yield sim


@pytest.fixture
def client(analyser):
    with RawClient(analyser.port) as c:
        c.handshake()
        analyser.wait_session()
        yield c


def last_samples(client, path, dtype, count=5):
    return np.frombuffer(streamed(client, path, count, dtype.itemsize), dtype)


def set_double(client, path, value):
    (reply,) = client.replies(client.request(Msg.SET_DOUBLE, path, struct.pack("<d", value)))
    assert reply.type == Msg.SET_REPLY


@pytest.mark.parametrize("r, c", [(0.1, 0.0), (1e9, 5e-12), (1000.0, 0.0)])
def test_the_streams_answer_the_oscillator_with_the_connected_load(analyser, client, r, c):
    analyser.devices["dev2"].dut.connect(r, c)
    analyser.set_node("/dev2/sigouts/0/amplitudes/0", 0.25)
    set_double(client, "/dev2/oscs/0/freq", 20e3)
    for path in ("/dev2/imps/0/sample", "/dev2/demods/0/sample", "/dev2/demods/1/sample"):
        subscribe(client, path)
    z = r / (1 + 2j * np.pi * 20e3 * r * c)
    # Past the samples of before the set that a new subscription may start with.
    imp = last_samples(client, "/dev2/imps/0/sample", IMPEDANCE, 300)[-3:]
    np.testing.assert_allclose(imp["realz"] + 1j * imp["imagz"], z, rtol=1e-12)
    assert set(imp["frequency"]) == {20e3} and set(imp["drive"]) == {0.25}
    voltage = last_samples(client, "/dev2/demods/0/sample", DEMOD, 50)[-3:]
    current = last_samples(client, "/dev2/demods/1/sample", DEMOD, 50)[-3:]
    np.testing.assert_allclose(voltage["x"] + 1j * voltage["y"], 0.25, rtol=1e-12)
    np.testing.assert_allclose(current["x"] + 1j * current["y"], 0.25 / z, rtol=1e-12)
    assert set(current["frequency"]) == {20e3}


def test_demodulators_follow_the_channels_selection(analyser, client):
    analyser.set_node("/dev2/imps/0/current/demodselect", 3)
    for path in ("/dev2/demods/1/sample", "/dev2/demods/3/sample"):
        subscribe(client, path)
    current = last_samples(client, "/dev2/demods/3/sample", DEMOD, 50)[-3:]
    np.testing.assert_allclose(current["x"] + 1j * current["y"], 1.0 / 1000.0, rtol=1e-12)
    # Demodulator 1 is no longer the channel's: the plain signal, |x + iy| = 1.
    plain = last_samples(client, "/dev2/demods/1/sample", DEMOD, 50)[-3:]
    np.testing.assert_allclose(np.hypot(plain["x"], plain["y"]), 1.0, rtol=1e-12)


def test_loads_need_a_resistance_and_an_analyser(analyser):
    control = ControlServer(analyser)
    try:
        with pytest.raises(ValueError, match="above 0 Ohm"):
            control.call("impedance_load", {"serial": "dev2", "r": 0.0})
        with pytest.raises(ValueError, match="'dev8' is no impedance analyser"):
            control.call("impedance_load", {"serial": "dev8", "r": 10.0})
        control.call("impedance_load", {"serial": "DEV2", "r": 50.0, "c": 1e-9})
    finally:
        control.sock.close()
    assert (analyser.devices["dev2"].dut.r, analyser.devices["dev2"].dut.c) == (50.0, 1e-9)


@pytest.mark.parametrize("serial, present", [("dev2", True), ("dev1", True), ("dev8", False)])
def test_analysers_keep_the_nodes_a_compensation_reads(analyser, serial, present):
    paths = ["/imps/0/output/select", "/imps/0/output/demod", "/imps/0/voltage/invert", "/imps/0/current/invert",
             "/sigouts/0/enables/0", "/sigouts/0/amplitudes/0", "/currins/0/range", "/system/compdelay/delays/0",
             "/system/compdelay/delays/1", "/system/impedance/filter", "/system/impedance/application",
             "/system/impedance/calib/cablelength"]
    for path in paths:
        assert (analyser.store.get("/" + serial + path) is not None) == present, path
    tarvo = [analyser.store.get("/%s/zctrls/0/tamp/0/%s" % (serial, name)) is not None
             for name in ("currentgain", "voltagegain", "offset")]
    assert tarvo == [serial == "dev1"] * 3


# The nodes every device has that a compensation step reads and sets too.
SHARED_NODES = ["/imps/0/voltage/demodselect", "/imps/0/current/demodselect", "/imps/0/enable", "/imps/0/mode",
                "/imps/0/auto/inputrange", "/imps/0/auto/bw", "/imps/0/calib/internal/enable",
                "/imps/0/calib/user/enable", "/imps/0/voltage/inputselect", "/imps/0/current/inputselect",
                "/sigouts/0/range", "/sigins/0/range", "/sigins/1/range", "/sigins/0/autorange", "/sigins/0/on",
                "/imps/0/sample", "/demods/0/sample", "/demods/1/sample", "/oscs/0/freq"]


@pytest.mark.parametrize("serial", ["dev2", "dev1"])
def test_analysers_keep_every_node_of_a_compensation_step(analyser, serial):
    missing = [path for path in SHARED_NODES if analyser.store.get("/" + serial + path) is None]
    assert missing == []
    # Tarvo measures the voltage on signal input 1.
    assert analyser.store.get("/%s/imps/0/voltage/inputselect" % serial).value == (serial == "dev1")
