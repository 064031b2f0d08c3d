"""The multi-device synchronisation module from Python against the
simulator's synchronisation groups: the device check, a group held by
another session, recovery of a group whose holder has gone, a claim the
server never grants, and the parameters themselves."""

import time

import pytest

import qvPython
from mds_helpers import GROUP, group_writes, make_module, start_simulator, wait_message, wait_until, writes


@pytest.fixture
def mixed():
    """Pellas dev1 to dev3, an Ondra dev4 and two Grenda devices."""
    with start_simulator("dev1:PellasLI,dev2:PellasLI,dev3:PellasLI,dev4:OndraLI") as sim:
        sim.add_device(serial="dev5", devtype="GrendaQA")
        sim.add_device(serial="dev6", devtype="GrendaQA")
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def failed(sim, session):
    """Status -1 published and the group given up."""
    return (group_writes(sim, session, "status")[-1:] == [(GROUP + "status", -1, "plain")]
            and group_writes(sim, session, "locked") != [])


@pytest.mark.parametrize("devices, message", [
    ("dev1", "Error: Too few devices detected!"),
    (",,", "Error: Too few devices detected!"),
    ("dev1,dev4", "Error: Devices are of incompatible types!"),
    ("dev5,dev6", "Error: Unkown device family Grenda"),
    # Names are used as written: " dev2" is no device.
    ("dev1, dev2", "Error: Could not connect all devices."),
])
def test_devices_that_cannot_be_synchronised_fail_with_a_message(mixed, devices, message):
    sim, server = mixed
    session, module = make_module(sim, server, devices=devices, start=1)
    wait_until(lambda: failed(sim, session), what="status -1")
    assert module.getString("message") == message
    assert module.getInt("status") == -1
    assert module.getInt("start") == 0
    assert group_writes(sim, session, "locked") == [(GROUP + "locked", 0, "plain")]
    assert group_writes(sim, session, "keepalive") == []
    assert sim.mds_group(group=0)["status"] == -1
    module.clear()


def test_a_group_held_by_another_session_is_shown_and_left_alone(mixed):
    sim, server = mixed
    server.setInt(GROUP + "keepalive", 1)
    server.setInt(GROUP + "status", 2)
    server.setString(GROUP + "devices", "dev2,dev3")
    holder = sim.mds_group(group=0)["holder"]
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, "Devices are synchronized by another session.")
    wait_until(lambda: module.getString("devices") == "dev2,dev3", what="the holder's devices")
    assert module.getInt("status") == 2
    assert writes(sim, session) == []
    assert sim.mds_group(group=0)["holder"] == holder
    module.clear()


def test_the_holders_device_list_replaces_ours_only_when_it_names_devices(mixed):
    sim, server = mixed
    server.setInt(GROUP + "keepalive", 1)
    server.setString(GROUP + "devices", "*")
    session, module = make_module(sim, server, devices="dev1,dev2")
    wait_message(module, "Devices are synchronized by another session.")
    assert module.getString("devices") == "dev1,dev2"
    module.clear()


def prepare_abandoned_group(sim, status, devices):
    sim.set_node(path=GROUP + "status", value=status)
    sim.set_node(path=GROUP + "devices", value={"hex": devices.encode().hex()})
    for serial in ("dev1", "dev2"):
        sim.set_node(path="/%s/system/extclk" % serial, value=1)


def test_recover_takes_over_a_synchronised_group_and_monitors_it(mixed):
    sim, server = mixed
    prepare_abandoned_group(sim, 2, "dev1,dev2")
    session, module = make_module(sim, server, recover=1)
    wait_until(lambda: module.getInt("start") == 1, what="start 1")
    # The step that takes the group over sets start, status and message in
    # turn; the last one tells it has ended.
    wait_until(lambda: module.getString("message") != "", what="a message")
    assert module.getString("devices") == "dev1,dev2"
    assert module.getInt("status") == 2
    assert module.getString("message") == "Multi-Device Sync done. Monitoring..."
    # The first monitoring check reads both devices' times.
    wait_until(lambda: any((e["path"] or "").lower() == "/dev2/status/time" for e in sim.received(session=session)),
               limit=3, what="a monitoring check")
    group = sim.mds_group(group=0)
    assert (group["locked"], group["holder"], group["status"]) == (1, session, 2)
    # The module's own status was 0, so it publishes the 2 it found.
    assert group_writes(sim, session, "status") == [(GROUP + "status", 2, "plain")]
    module.clear()


@pytest.mark.parametrize("status, devices, message", [
    (1, "dev1,dev2", "Error during synchronization."),
    (2, "*", "Error: The synchronization group holds no valid device list ('*')."),
])
def test_recover_fails_on_an_interrupted_synchronisation_or_a_bad_device_list(mixed, status, devices, message):
    sim, server = mixed
    prepare_abandoned_group(sim, status, devices)
    session, module = make_module(sim, server, recover=1)
    wait_until(lambda: failed(sim, session), what="status -1")
    assert module.getString("message") == message
    assert sim.mds_group(group=0)["locked"] == 0
    module.clear()


def test_a_claim_the_server_never_grants_fails_and_requests_are_answered_meanwhile(mixed):
    sim, server = mixed
    sim.mds_groups(grant=False)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, "Starting Multi-Device Sync.")
    began = time.monotonic()
    module.set("recover", 0)
    module.execute()
    assert time.monotonic() - began < 3
    wait_until(lambda: failed(sim, session), what="status -1")
    assert module.getString("message") == "Error: The synchronization group could not be claimed."
    module.clear()


def test_start_on_a_group_left_synchronised_resets_its_status_first(mixed):
    sim, server = mixed
    sim.set_node(path=GROUP + "status", value=2)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: len(group_writes(sim, session, "status")) >= 2, what="two status writes")
    assert group_writes(sim, session, "status")[:2] == [(GROUP + "status", 0, "plain"), (GROUP + "status", 1, "plain")]
    module.clear()


def test_parameters_are_documented_read_only_where_the_module_writes_them(mixed):
    sim, server = mixed
    module = server.multiDeviceSyncModule()
    for path in ("status", "message"):
        with pytest.raises(RuntimeError, match=r"^Path %s is read-only\.$" % path):
            module.set(path, 1 if path == "status" else "x")
    module.set("start", 7)
    module.set("group", -5)
    assert (module.getInt("start"), module.getInt("group"), module.getInt("phasesync")) == (1, -1, 0)
    assert sorted(module.listNodes("*")) == sorted(
        "/" + name for name in ("group", "devices", "start", "status", "message", "recover",
                                                      "phasesync"))
    module.clear()


def test_a_failure_message_stays_until_the_group_reads_idle(mixed):
    sim, server = mixed
    session, module = make_module(sim, server, devices="dev1", start=1)
    wait_until(lambda: failed(sim, session), what="status -1")
    time.sleep(0.3)
    assert module.getString("message") == "Error: Too few devices detected!"
    sim.set_node(path=GROUP + "status", value=0)
    wait_message(module, "")
    module.clear()


def test_help_documents_each_parameter_and_the_status_values(mixed, capsys):
    sim, server = mixed
    module = server.multiDeviceSyncModule()
    module.help("status")
    text = capsys.readouterr().out
    assert "Status of the synchronization process." in text
    for meaning in ("error", "idle", "synchronization in progress", "successful synchronization"):
        assert meaning in text
    module.help("group")
    assert "Defines in which synchronization group should be accessed by the module." in capsys.readouterr().out
    module.clear()
