"""The multi-device synchronisation of Pellas devices from Python against
the simulator's sync engines: every write of a whole synchronisation in
order and mode, the trigger delays of a three-device ring, monitoring with
keep-alives, stopping, and the waits that run out or end in a device
error."""

import pytest

from mds_helpers import GROUP, group_writes, make_module, pellas, wait_message, wait_until, writes  # noqa: F401

LEAD = 1 << 37


def dev(n, node):
    return "/dev%d/%s" % (n, node)


def start(n, value):
    return (dev(n, "raw/mds/start"), value, "sync")


def test_two_devices_synchronise_in_the_documented_order_then_monitor_and_stop(pellas):
    sim, server = pellas
    sim.mds_device(serial="dev1", delay=100)
    sim.mds_device(serial="dev2", delay=40)
    session, module = make_module(sim, server, devices=",dev1,,dev2,")
    module.set("start", 1)
    wait_message(module, "Synchronization done. Monitoring...")
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    assert sim.mds_group(group=0) == {"locked": 1, "holder": session, "status": 2, "devices": ",dev1,,dev2,"}

    log = [w for w in writes(sim, session) if w[0] != GROUP + "keepalive"]
    stamps = {w[0]: w[1] for w in log if w[0].endswith("raw/mds/timestamp")}
    base = stamps[dev(2, "raw/mds/timestamp")]
    assert base >= LEAD
    assert log == [
        (GROUP + "status", 1, "plain"),
        (GROUP + "devices", ",dev1,,dev2,", "plain"),
        (dev(1, "raw/mds/ready"), 0, "sync"), start(1, 0),
        (dev(2, "raw/mds/ready"), 0, "sync"), start(2, 0),
        (dev(1, "raw/mds/index"), 0, "plain"), (dev(2, "raw/mds/index"), 1, "plain"),
        (dev(1, "system/extclk"), 1, "sync"), (dev(2, "system/extclk"), 1, "sync"),
        start(1, 2), start(2, 2),
        start(1, 3), start(2, 3),
        (dev(2, "raw/mds/trigdelay"), 40, "sync"),
        start(1, 5), start(2, 6),
        (dev(2, "raw/mds/trigdelay"), 100, "plain"), start(2, 10),
        (dev(1, "raw/mds/trigdelay"), 0, "plain"), start(1, 10),
        start(1, 11), start(2, 12),
        (dev(1, "raw/mds/timestamp"), base + 8, "sync"), (dev(2, "raw/mds/timestamp"), base, "sync"),
        start(2, 8), start(1, 7),
        start(1, 9), start(2, 9),
        (GROUP + "status", 2, "plain"),
    ]
    # The claim comes first; the devices took the common timestamp.
    assert writes(sim, session)[0] == (GROUP + "keepalive", 1, "plain")
    assert sim.mds_device(serial="dev1")["time"] >= base

    # Keep-alives every eleventh run step of 100 ms while monitoring (with room
    # for the simulator receiving one of them late).
    first = len(sim.received(session=session))
    wait_until(lambda: len(keepalive_times(sim, session, first)) >= 3, what="three keep-alives")
    times = keepalive_times(sim, session, first)
    assert all(later - earlier >= 1.0 for earlier, later in zip(times, times[1:]))

    since = len(sim.received(session=session))
    module.set("start", 0)
    wait_until(lambda: sim.mds_group(group=0)["locked"] == 0, what="release")
    assert module.getString("message") == ""
    assert module.getInt("status") == 0
    stop = [w for w in writes(sim, session, since) if w[0] != GROUP + "keepalive"]
    assert stop == [(GROUP + "status", 0, "plain"), start(1, 0), start(2, 0), (GROUP + "locked", 0, "plain")]
    module.clear()


def keepalive_times(sim, session, since):
    return [e["time"] for e in sim.received(session=session, since=since) if e["path"].lower() == GROUP + "keepalive"]


def test_three_devices_delay_each_device_by_the_rest_of_the_ring(pellas):
    sim, server = pellas
    for serial, delay in (("dev1", 100), ("dev2", 40), ("dev3", 60)):
        sim.mds_device(serial=serial, delay=delay)
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_message(module, "Synchronization done. Monitoring...")
    delays = [(w[0], w[1]) for w in writes(sim, session) if w[0].endswith("trigdelay")]
    assert delays == [(dev(2, "raw/mds/trigdelay"), 40), (dev(3, "raw/mds/trigdelay"), 100),
                      (dev(3, "raw/mds/trigdelay"), 100), (dev(2, "raw/mds/trigdelay"), 160),
                      (dev(1, "raw/mds/trigdelay"), 0)]
    stamps = [w[1] for w in writes(sim, session) if w[0].endswith("timestamp")]
    assert [s - stamps[1] for s in stamps] == [16, 0, 8]
    module.clear()


@pytest.mark.parametrize("engine, message", [
    ({"stall": [2]}, "Timeout during trigger cable delay calibration. Please check the trigger cables."),
    ({"fail": [3]}, "Measuring trigger line delay..."),
])
def test_a_device_that_does_not_finish_a_step_fails_the_synchronisation(pellas, engine, message):
    sim, server = pellas
    sim.mds_device(serial="dev2", **engine)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: group_writes(sim, session, "locked") != [], limit=20, what="the group given up")
    assert module.getString("message") == message
    assert module.getInt("status") == -1
    assert module.getInt("start") == 0
    assert sim.mds_group(group=0)["locked"] == 0
    if "stall" in engine:
        # Each check reads every device's ready node: 52 checks.
        ready = [e for e in sim.received(session=session) if (e["path"] or "").lower() == dev(2, "raw/mds/ready")
                 and e["type"] == 4]
        assert len(ready) == 52
    module.clear()


def test_phase_sync_is_not_supported_on_pellas(pellas):
    sim, server = pellas
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, "Synchronization done. Monitoring...")
    module.set("phasesync", 1)
    wait_message(module, "Osc sync not supported on Pellas.")
    wait_until(lambda: module.getInt("phasesync") == 0, what="phasesync 0")
    module.clear()


def test_monitoring_reports_a_timestamp_mismatch(pellas):
    sim, server = pellas
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, "Synchronization done. Monitoring...")
    timebase = 1 / 60e6
    sim.mds_device(serial="dev1", frozen=True, time=round(10.0 / timebase))
    sim.mds_device(serial="dev2", frozen=True, time=round(10.6 / timebase))
    wait_until(lambda: module.getInt("status") == -1, limit=10, what="status -1")
    assert module.getString("message") == "Timestamp mismatch detected (0.600000). "
    module.clear()
