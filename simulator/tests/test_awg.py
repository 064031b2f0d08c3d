"""The AWG cores of the instruments: how many each type has, the progress
node that follows an image write, the bitstream revision of each family,
and the set log's times."""

import struct

import pytest

from qvsim import Msg, Simulator
from qvsim.awg import DEFAULT_BITSTREAM_REVISION
from qvsim.control import ControlServer
from wire import record, string


@pytest.mark.parametrize("devtype, cores, revision", [
    ("Sirel4", 2, "system/slaverevision"),
    ("Sirel8", 4, "system/slaverevision"),
    ("PellasLI", 1, "system/fpgarevision"),
    ("OndraLI", 1, None),
])
def test_each_type_has_its_cores_grouping_and_revision(devtype, cores, revision):
    sim = Simulator(devices=[("dev1", devtype)])
    found = sim.store.listing("/dev1/awgs", 0, sim.visible)
    assert found == [str(k) for k in range(cores)]
    for k in range(cores):
        for name in ("enable", "elf/data", "elf/progress"):
            assert sim.store.get("/dev1/awgs/%d/%s" % (k, name)) is not None
    assert sim.get_node("/dev1/system/awg/channelgrouping") == 0
    for node in ("system/slaverevision", "system/fpgarevision"):
        present = sim.store.get("/dev1/" + node) is not None
        assert present == (node == revision)
    if revision is not None:
        assert sim.get_node("/dev1/" + revision) == DEFAULT_BITSTREAM_REVISION


def read_progress(client, path):
    tag = client.request(Msg.GET, path)
    _, data = client.replies(tag, 2)
    return struct.unpack("<Qd", record(data)[3])[1]


def write_image(client, path, image):
    tag = client.next_tag()
    payload = string(path) + struct.pack("<QQIB", len(image) // 4, 0, len(image) // 4, 2) + image
    client.send(Msg.SET_VECTOR, payload, tag=tag)
    client.replies(tag, 1)


def test_an_image_write_restarts_the_progress_which_rises_with_each_read(simulator, raw_client):
    simulator.add_device("dev2", devtype="Sirel8")
    base = "/dev2/awgs/3/elf/"
    simulator.set_node(base + "progress", 100.0)
    image = bytes(range(16))
    write_image(raw_client, base + "data", image)
    assert simulator.get_node(base + "data") == (2, image)
    assert [read_progress(raw_client, base + "progress") for _ in range(5)] == [25.0, 50.0, 75.0, 100.0, 100.0]
    assert simulator.get_node("/dev2/awgs/2/elf/progress") == 0.0, "other cores stand"


def test_a_held_progress_stays_through_writes_and_reads_until_released(simulator, raw_client):
    control = ControlServer(simulator)
    simulator.add_device("dev2", devtype="Sirel4")
    base = "/dev2/awgs/1/elf/"
    state = control.call("awg_progress", {"serial": "DEV2", "core": 1, "hold": 50})
    assert state == {"value": 50.0, "held": True, "step": 25.0}
    write_image(raw_client, base + "data", b"\0" * 8)
    assert [read_progress(raw_client, base + "progress") for _ in range(3)] == [50.0] * 3
    control.call("awg_progress", {"serial": "dev2", "core": 1, "release": True, "step": 40})
    assert [read_progress(raw_client, base + "progress") for _ in range(3)] == [90.0, 100.0, 100.0]


def test_the_set_log_gives_each_set_its_mode_and_time(simulator, raw_client):
    control = ControlServer(simulator)
    for msg, value in ((Msg.SET_INTEGER, 1), (Msg.SYNC_SET_INTEGER, 0)):
        tag = raw_client.request(msg, "/dev8/awgs/0/enable", struct.pack("<q", value))
        raw_client.replies(tag, 2)
    sets = control.call("sets", {"session": simulator.wait_session()})
    assert [(s["path"], s["value"], s["mode"]) for s in sets] == [
        ("/dev8/awgs/0/enable", 1, "plain"), ("/dev8/awgs/0/enable", 0, "sync")]
    assert 0 <= sets[0]["time"] <= sets[1]["time"]
