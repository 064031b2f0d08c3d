"""The synchronisation of Sirel generators from Python against the
simulator's sync engines and the trigger ring a test cables: the whole
synchronisation of a three-device ring in order, the ring search's
failures, the reference clock that never settles, requests answered while
the long waits run, trigger delays beyond 32 bits, monitoring, and the
oscillator linking."""

import time

import pytest

import qvPython
from mds_helpers import GROUP, group_writes, make_module, start_simulator, wait_message, wait_until, writes

LEAD = 1 << 37
DONE = "Synchronization done. Monitoring..."
NOT_CONNECTED = "Error: Check if devices are correctly connected! "


@pytest.fixture
def sirel():
    """Three Sirel devices cabled dev1 -> dev2 -> dev3 -> dev1."""
    with start_simulator("dev1:Sirel8,dev2:Sirel8,dev3:Sirel8") as sim:
        sim.mds_ring(order=["dev1", "dev2", "dev3"])
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def dev(n, node):
    return "/dev%d/%s" % (n, node)


def of(sim, session, suffix, since=0):
    """The session's writes of nodes ending in `suffix`: (path, value, mode)."""
    return [w for w in writes(sim, session, since) if w[0].endswith(suffix)]


def commands(sim, session, since=0):
    return [(w[0].split("/")[1], w[1]) for w in of(sim, session, "raw/mds/start", since)]


def test_a_ring_listed_in_order_synchronises_with_compensated_delays(sirel):
    sim, server = sirel
    for n, delay, ticks in ((1, 100, 5000), (2, 40, 9000), (3, 60, 7000)):
        sim.mds_device(serial="dev%d" % n, delay=delay, frozen=True, time=ticks)
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_message(module, DONE)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")

    assert of(sim, session, "referenceclock/source") == [(dev(n, "system/clocks/referenceclock/source"), 1, "sync")
                                                          for n in (1, 2, 3)]
    assert of(sim, session, "raw/system/mds/mode") == [(dev(n, "raw/system/mds/mode"), 1, "sync") for n in (1, 2, 3)]
    # Two search passes and the closing pulse from the last device.
    assert [w for w in of(sim, session, "raw/mds/trigger") if w[1] == 1] == [
        (dev(1, "raw/mds/trigger"), 1, "plain"), (dev(2, "raw/mds/trigger"), 1, "plain"),
        (dev(3, "raw/mds/trigger"), 1, "sync")]
    assert of(sim, session, "raw/mds/index") == [(dev(n, "raw/mds/index"), n - 1, "plain") for n in (1, 2, 3)]
    assert of(sim, session, "trigdelay") == [(dev(1, "raw/mds/trigdelay"), 0, "sync"),
                                             (dev(2, "raw/mds/trigdelay"), 6826, "sync"),
                                             (dev(3, "raw/mds/trigdelay"), 3433, "sync")]
    assert of(sim, session, "raw/system/mds/timestamp") == [
        (dev(n, "raw/system/mds/timestamp"), 9000 + LEAD, "sync") for n in (1, 2, 3)]
    assert commands(sim, session) == [("dev1", 17), ("dev2", 17), ("dev3", 17)] * 2 + [
        ("dev1", 2), ("dev2", 2), ("dev3", 2), ("dev1", 3), ("dev2", 3), ("dev3", 3),
        ("dev3", 10), ("dev2", 10), ("dev1", 10), ("dev1", 11), ("dev2", 12), ("dev3", 12),
        ("dev1", 7), ("dev1", 9), ("dev2", 9), ("dev3", 9)]
    # The pulse of the first device loaded the common timestamp everywhere.
    assert [sim.mds_device(serial="dev%d" % n)["time"] for n in (1, 2, 3)] == [9000 + LEAD] * 3

    since = len(sim.received(session=session))
    module.set("start", 0)
    wait_until(lambda: sim.mds_group(group=0)["locked"] == 0, what="release")
    assert [w for w in writes(sim, session, since) if w[0] != GROUP + "keepalive"] == [
        (GROUP + "status", 0, "plain")] + [(dev(n, "raw/system/mds/mode"), 0, "sync") for n in (1, 2, 3)] + [
        (dev(n, "raw/mds/start"), 0, "sync") for n in (1, 2, 3)] + [(GROUP + "locked", 0, "plain")]
    module.clear()


@pytest.mark.parametrize("devices, receivers, reason, pulses", [
    # The closing pulse of the listed last device (dev2) reaches dev3.
    ("dev1,dev3,dev2", {}, "(loop not closed)", 3),
    ("dev1,dev2,dev3", {"dev1": ["dev2", "dev3"]}, "(activity found at more than 1 device)", 1),
    ("dev1,dev2,dev3", {"dev1": []}, "(no activity found)", 1),
    # dev2's pulse comes back to dev1 before dev3 was found: dev3 would be
    # left out of a chain that holds dev1 twice.
    ("dev1,dev2,dev3", {"dev2": ["dev1"]}, "(loop not closed)", 2),
])
def test_a_ring_that_is_not_cabled_as_listed_fails_the_search(sirel, devices, receivers, reason, pulses):
    sim, server = sirel
    sim.mds_ring(receivers=receivers)
    session, module = make_module(sim, server, devices=devices, start=1)
    wait_until(lambda: group_writes(sim, session, "locked") != [], what="the group given up")
    assert module.getInt("status") == -1
    assert module.getString("message") == NOT_CONNECTED + reason
    assert len([w for w in of(sim, session, "raw/mds/trigger") if w[1] == 1]) == pulses
    assert of(sim, session, "raw/mds/index") == []
    # The failure stops the devices: mode off, then command 0.
    assert [w[1] for w in of(sim, session, "raw/system/mds/mode")][-3:] == [0, 0, 0]
    assert commands(sim, session)[-3:] == [(d, 0) for d in devices.split(",")]
    module.clear()


def test_a_reference_clock_that_never_settles_times_out_while_requests_are_answered(sirel):
    sim, server = sirel
    sim.mds_device(serial="dev3", refclock_settles=False)
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_message(module, "Wait until all devices are locked to external clock...")
    # The wait takes one poll per run step, so each request is served soon.
    slowest = 0.0
    while module.getInt("status") != -1:
        began = time.monotonic()
        module.execute()
        slowest = max(slowest, time.monotonic() - began)
        time.sleep(0.2)
    assert module.getString("message") == "Timeout while waiting for extclock to be ready."
    assert slowest < 1.5
    assert len(sim.received(session=session, type=4, path=dev(3, "system/clocks/referenceclock/status"))) == 102
    assert of(sim, session, "referenceclock/source") == []
    module.clear()


def test_a_long_ring_search_spreads_its_pulses_over_run_steps():
    serials = ["dev%d" % n for n in range(1, 13)]
    with start_simulator(",".join(s + ":Sirel4" for s in serials)) as sim:
        sim.mds_ring(order=serials)
        server = qvPython.qvDAQServer(sim.host, sim.port, 6)
        session, module = make_module(sim, server, devices=",".join(serials), start=1)
        # Twelve pulses of 500 ms: together beyond the 5 s of a request.
        slowest = 0.0
        while module.getString("message") != DONE:
            began = time.monotonic()
            module.execute()
            slowest = max(slowest, time.monotonic() - began)
            assert module.getInt("status") != -1, module.getString("message")
            time.sleep(0.1)
        assert slowest < 1.5
        assert [w[1] for w in of(sim, session, "raw/mds/index")] == list(range(12))
        module.clear()


def test_trigger_delays_beyond_32_bits_fail_instead_of_wrapping(sirel):
    sim, server = sirel
    for serial in ("dev1", "dev2", "dev3"):
        sim.mds_device(serial=serial, delay=2**31 - 1)
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_until(lambda: module.getInt("status") == -1, what="status -1")
    assert module.getString("message") == "Error: Trigger delay %d for device 1 is out of range." % (
        2 * 3333 + 2 * (2**31 - 1))
    assert of(sim, session, "trigdelay") == []
    module.clear()


def test_monitoring_fails_when_a_device_leaves_the_external_clock(sirel):
    sim, server = sirel
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    sim.set_node(path=dev(2, "system/clocks/referenceclock/source"), value=0)
    wait_until(lambda: module.getInt("status") == -1, what="status -1")
    assert module.getString("message") == DONE + "Lost external clock with dev2."
    module.clear()


def test_oscillators_are_not_linked_before_monitoring(sirel):
    sim, server = sirel
    sim.mds_device(serial="dev2", stall=[2])
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_message(module, "Trigger line delay calibration...")
    # The message comes before the step's command goes to each device.
    wait_until(lambda: {d for d, c in commands(sim, session) if c == 2} == {"dev1", "dev2", "dev3"},
               what="the calibration command on every device")
    since = len(sim.received(session=session))
    module.set("phasesync", 1)
    wait_message(module, "Not all devices were ready for oscillator linking, stopped\n")
    wait_until(lambda: module.getInt("phasesync") == 0, what="phasesync 0")
    assert commands(sim, session, since) == []
    module.clear()


@pytest.mark.parametrize("missed, message, commands_after", [
    (False, "Osc phase sync done.\nMonitoring...", [9]),
    (True, "Not all devices received sync. pulse, review cabling and retry!\nMonitoring...", [18, 9]),
])
def test_oscillator_linking_ends_back_in_monitoring(sirel, missed, message, commands_after):
    sim, server = sirel
    sim.mds_device(serial="dev3", osc_pulse=not missed)
    session, module = make_module(sim, server, devices="dev1,dev2,dev3", start=1)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    since = len(sim.received(session=session))
    module.set("phasesync", 1)
    wait_message(module, message)
    assert commands(sim, session, since) == [("dev1", 13), ("dev2", 14), ("dev3", 14), ("dev1", 15)] + [
        ("dev%d" % n, c) for c in commands_after for n in (1, 2, 3)]
    assert all(w[2] == "sync" for w in of(sim, session, "raw/mds/start", since))
    assert module.getInt("status") == 2
    module.clear()
