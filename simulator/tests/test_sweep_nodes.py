"""What a sweep needs of an instrument: its system properties, time
constants stored as the hardware realises them, and the log of sets with
their mode."""

import struct

import pytest

from qvsim import Msg
from qvsim.sweepnodes import HardwareTimeConstant, set_log


@pytest.mark.parametrize("devtype, shortest", [
    ("PellasLI", 1.025927765751676e-07),
    ("TarvoLI", 7.831859283193598e-07),
    ("OndraLI", 3.366325481372687e-07),
    ("GrendaLI", 3.077783297255028e-08),
])
def test_time_constants_are_stored_as_the_hardware_realises_them(simulator, devtype, shortest):
    simulator.add_device("dev1", devtype=devtype)
    model = HardwareTimeConstant.of_devtype(devtype)
    assert model.min_tc == shortest
    assert simulator.get_node("/dev1/system/properties/mintimeconstant") == shortest
    node = simulator.node("/dev1/demods/0/timeconstant")
    simulator.apply_set(node, 1e-12)
    assert node.value == shortest
    for tc in (1e-5, 0.0123, 2.5):
        simulator.apply_set(node, tc)
        # Stored values are realised exactly once more, and are near the request.
        assert model.realised(node.value) == node.value
        assert abs(node.value - tc) < 0.3 * tc


def test_device_options_set_the_system_properties_and_the_oscillator_range(simulator):
    simulator.add_device("dev1", devtype="PellasLI", minfreq=10.0, maxfreq=5e8, negative_freq=True,
                         mintimeconstant=1e-6)
    props = {name: simulator.get_node("/dev1/system/properties/" + name)
             for name in ("minfreq", "maxfreq", "negativeFreq", "mintimeconstant")}
    assert props == {"minfreq": 10.0, "maxfreq": 5e8, "negativeFreq": 1, "mintimeconstant": 1e-6}
    osc = simulator.node("/dev1/oscs/0/freq")
    assert (osc.minimum, osc.maximum) == (-5e8, 5e8)
    tc = simulator.node("/dev1/demods/0/timeconstant")
    simulator.apply_set(tc, 1e-7)
    assert tc.value == pytest.approx(1e-6, rel=0.05)


def test_set_log_lists_every_set_with_its_mode(simulator, raw_client):
    requests = [(Msg.SET_DOUBLE, "/dev8/demods/0/rate", struct.pack("<d", 200.0)),
                (Msg.SYNC_SET_DOUBLE, "/dev8/demods/1/timeconstant", struct.pack("<d", 0.5)),
                (Msg.SET_INTEGER, "/dev8/demods/0/sinc", struct.pack("<q", 1)),
                (Msg.SYNC_SET_INTEGER, "/dev8/demods/0/order", struct.pack("<q", 3))]
    for msg_type, path, value in requests:
        raw_client.replies(raw_client.request(msg_type, path, value), 2)
    raw_client.replies(raw_client.request(Msg.GET, "/dev8/demods/0/rate"), 2)
    log = set_log(simulator.received())
    assert [(s["path"], s["value"], s["mode"]) for s in log] == [
        ("/dev8/demods/0/rate", 200.0, "plain"), ("/dev8/demods/1/timeconstant", 0.5, "sync"),
        ("/dev8/demods/0/sinc", 1, "plain"), ("/dev8/demods/0/order", 3, "sync")]
    assert set_log(simulator.received(since=log[2]["seq"]))[0]["path"] == "/dev8/demods/0/sinc"
