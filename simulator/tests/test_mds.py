"""Synchronisation groups and sync engines: who holds a group and when the
claim lapses, and what a device's engine answers after each command."""

import struct
import time

import pytest

from qvsim import Msg, RawClient

GROUP = "/qv/mds/groups/1/"


def set_int(client, path, value):
    tag = client.request(Msg.SET_INTEGER, path, struct.pack("<q", value))
    client.replies(tag, 2)


@pytest.fixture
def two_clients(simulator):
    with RawClient(simulator.port) as a, RawClient(simulator.port) as b:
        a.handshake()
        simulator.wait_session(1)
        b.handshake()
        simulator.wait_session(2)
        yield a, b


def test_the_first_keepalive_claims_and_only_the_holder_keeps_or_releases(simulator, two_clients):
    a, b = two_clients
    first, second = sorted(simulator.sessions)
    set_int(a, GROUP + "keepalive", 1)
    assert simulator.mds.group(1)["holder"] == first
    set_int(b, GROUP + "keepalive", 1)
    set_int(b, GROUP + "locked", 0)
    assert (simulator.mds.group(1)["locked"], simulator.mds.group(1)["holder"]) == (1, first)
    set_int(a, GROUP + "locked", 0)
    assert (simulator.mds.group(1)["locked"], simulator.mds.group(1)["holder"]) == (0, None)
    set_int(b, GROUP + "keepalive", 1)
    assert simulator.mds.group(1)["holder"] == second


def test_a_claim_lapses_without_keepalives_and_none_is_granted_while_refused(simulator, two_clients):
    a, b = two_clients
    simulator.mds.configure(expiry=0.05)
    set_int(a, GROUP + "keepalive", 1)
    time.sleep(0.1)
    assert simulator.mds.group(1)["locked"] == 0
    simulator.mds.configure(grant=False)
    set_int(b, GROUP + "keepalive", 1)
    assert simulator.mds.group(1)["locked"] == 0


def read(simulator, path):
    node = simulator.node(path)
    simulator.before_read(node, None)
    return node.value


@pytest.mark.parametrize("config, answers", [
    ({}, [4, 4]),
    ({"ready_reads": 3}, [0, 0, 4]),
    ({"stall": [2]}, [0, 0, 0]),
    ({"fail": [2]}, [12]),
    ({"fail": [2], "fail_value": 8, "ready_reads": 2}, [0, 8]),
])
def test_ready_answers_a_command_after_its_reads(simulator, config, answers):
    simulator.add_device("dev1", devtype="PellasLI")
    simulator.mds.engine("dev1", **config)
    simulator.set_node("/dev1/raw/mds/start", 2)
    assert [read(simulator, "/dev1/raw/mds/ready") for _ in answers] == answers


def test_command_seven_loads_the_timestamps_of_itself_and_the_armed_devices(simulator):
    for serial in ("dev1", "dev2", "dev3"):
        simulator.add_device(serial, devtype="PellasLI")
        simulator.set_node("/%s/raw/mds/timestamp" % serial, 1 << 40)
    simulator.set_node("/dev2/raw/mds/start", 8)
    simulator.set_node("/dev1/raw/mds/start", 7)
    times = [read(simulator, "/%s/status/time" % s) for s in ("dev1", "dev2", "dev3")]
    assert all(t >= 1 << 40 for t in times[:2]) and times[2] < 1 << 40
    simulator.mds.engine("dev3", frozen=True, time=600)
    assert read(simulator, "/dev3/status/time") == 600


def test_only_sync_families_have_an_engine_and_extclk_follows_the_lock(simulator):
    simulator.add_device("dev1", devtype="PellasLI")
    simulator.add_device("dev2", devtype="GrendaQA")
    simulator.mds.engine("dev1", extclk_locks=False)
    simulator.set_node("/dev1/system/extclk", 1)
    assert simulator.get_node("/dev1/system/extclk") == 0
    # dev8 is the default Ondra lock-in.
    assert sorted(simulator.mds.engines) == ["dev1", "dev8"]


@pytest.mark.parametrize("devtype, has, lacks", [
    ("Sirel8", ["system/clocks/referenceclock/status", "raw/system/mds/mode", "raw/system/mds/timestamp"],
     ["raw/mds/syncvalid", "system/synctime"]),
    ("OndraLI", ["raw/mds/syncvalid", "raw/mds/dspreset", "raw/mds/oscresetmask", "system/boardrevisions/0"],
     ["raw/system/mds/mode", "system/syncreset"]),
    ("TarvoPLL", ["system/syncenable", "system/synctime", "system/syncreset"], ["raw/mds/armed"]),
])
def test_each_family_has_the_nodes_of_its_synchronisation(simulator, devtype, has, lacks):
    simulator.add_device("dev1", devtype=devtype)
    for name in has + ["raw/mds/start", "status/time"]:
        assert simulator.store.get("/dev1/" + name) is not None, name
    for name in lacks:
        assert simulator.store.get("/dev1/" + name) is None, name


@pytest.mark.parametrize("config, answers", [
    ({}, [0, 0]),
    ({"refclock_reads": 3}, [1, 1, 0, 0]),
    ({"refclock_settles": False}, [1, 1, 1]),
])
def test_the_reference_clock_settles_after_its_reads(simulator, config, answers):
    simulator.add_device("dev1", devtype="Sirel8")
    simulator.mds.engine("dev1", **config)
    assert [read(simulator, "/dev1/system/clocks/referenceclock/status") for _ in answers] == answers


def test_the_reference_clock_source_stays_internal_without_an_external_clock(simulator):
    simulator.add_device("dev1", devtype="Sirel8")
    simulator.mds.engine("dev1", extclk_locks=False)
    simulator.set_node("/dev1/system/clocks/referenceclock/source", 1)
    assert simulator.get_node("/dev1/system/clocks/referenceclock/source") == 0


def test_the_sirel_timestamp_node_ignores_case_and_command_seven_loads_the_armed(simulator, raw_client):
    for serial in ("dev1", "dev2", "dev3"):
        simulator.add_device(serial, devtype="Sirel8")
        set_int(raw_client, "/%s/RAW/SYSTEM/MDS/TIMESTAMP" % serial.upper(), 1 << 40)
    set_int(raw_client, "/dev2/raw/mds/start", 12)
    set_int(raw_client, "/dev1/raw/mds/start", 7)
    times = [read(simulator, "/%s/status/time" % s) for s in ("dev1", "dev2", "dev3")]
    assert all(t >= 1 << 40 for t in times[:2]) and times[2] < 1 << 40


def test_trigger_pulses_travel_along_the_cabled_ring(simulator):
    for serial in ("dev1", "dev2", "dev3"):
        simulator.add_device(serial, devtype="Sirel8")
    triggers = lambda: [simulator.get_node("/dev%d/raw/mds/trigger" % i) for i in (1, 2, 3)]
    simulator.set_node("/dev1/raw/mds/trigger", 1)
    assert triggers() == [0, 0, 0], "nothing is cabled"
    simulator.mds.ring(order=["DEV1", "dev3", "dev2"])
    simulator.set_node("/dev1/raw/mds/trigger", 1)
    assert triggers() == [0, 0, 1]
    simulator.set_node("/dev2/raw/mds/trigger", 1)
    assert triggers() == [1, 0, 1], "the last device's pulse reaches the first"
    simulator.set_node("/dev3/raw/mds/trigger", 0)
    simulator.set_node("/dev1/raw/mds/trigger", 0)
    simulator.mds.ring(receivers={"dev1": ["dev2", "dev3"], "dev3": []})
    simulator.set_node("/dev1/raw/mds/trigger", 1)
    simulator.set_node("/dev3/raw/mds/trigger", 1)
    assert triggers() == [0, 1, 1]


def test_the_oscillator_pulse_reaches_the_linked_devices_that_see_it(simulator):
    for serial in ("dev1", "dev2", "dev3", "dev4"):
        simulator.add_device(serial, devtype="Sirel8")
    simulator.mds.engine("dev3", osc_pulse=False)
    simulator.set_node("/dev1/raw/mds/start", 13)
    for serial in ("dev2", "dev3"):
        simulator.set_node("/%s/raw/mds/start" % serial, 14)
    simulator.set_node("/dev1/raw/mds/start", 15)
    assert [simulator.get_node("/dev%d/raw/mds/trigger" % i) for i in (1, 2, 3, 4)] == [2, 2, 0, 0]


def test_ondra_syncvalid_counts_its_reads_from_enable_on(simulator):
    simulator.add_device("dev1", devtype="OndraLI")
    simulator.mds.engine("dev1", syncvalid_reads=2)
    assert read(simulator, "/dev1/raw/mds/syncvalid") == 0
    simulator.set_node("/dev1/raw/mds/enable", 1)
    assert [read(simulator, "/dev1/raw/mds/syncvalid") for _ in range(3)] == [0, 1, 1]
    simulator.set_node("/dev1/raw/mds/enable", 0)
    simulator.set_node("/dev1/raw/mds/enable", 1)
    assert read(simulator, "/dev1/raw/mds/syncvalid") == 0


def test_ondra_streams_its_timestamp_once_subscribed_and_loads_it_on_dspreset(simulator, raw_client):
    simulator.add_device("dev1", devtype="OndraLI")
    simulator.mds.engine("dev1", frozen=True, time=5000, board_revision="1.3")
    assert simulator.get_node("/dev1/system/boardrevisions/0") == b"1.3"
    tag = raw_client.request(Msg.SUBSCRIBE, "/dev1/raw/mds/timestamp")
    blocks = raw_client.recv_until(lambda b: b.type == Msg.DATA)
    assert [b.tag for b in blocks[:-1]] == [tag]
    assert struct.unpack("<q", blocks[-1].payload[-8:])[0] == 5000
    set_int(raw_client, "/dev1/raw/mds/timestamp", 7000)
    set_int(raw_client, "/dev1/raw/mds/dspreset", 1)
    assert (read(simulator, "/dev1/status/time"), read(simulator, "/dev1/raw/mds/armed")) == (7000, 1)


def test_tarvo_sync_reset_starts_the_waiting_devices_at_their_sync_time(simulator):
    for serial in ("dev1", "dev2", "dev3"):
        simulator.add_device(serial, devtype="TarvoPLL", clockbase=1000.0)
        simulator.mds.engine(serial, frozen=True, time=100)
        simulator.set_node("/%s/system/synctime" % serial, 1.2)
    simulator.set_node("/dev2/system/syncenable", 1)
    simulator.set_node("/dev1/system/syncreset", 1)
    assert [read(simulator, "/dev%d/status/time" % i) for i in (1, 2, 3)] == [1200, 1200, 100]
