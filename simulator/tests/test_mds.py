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
    simulator.mds.engine("dev1", extclk_locks=False)
    simulator.set_node("/dev1/system/extclk", 1)
    assert simulator.get_node("/dev1/system/extclk") == 0
    assert sorted(simulator.mds.engines) == ["dev1"]
