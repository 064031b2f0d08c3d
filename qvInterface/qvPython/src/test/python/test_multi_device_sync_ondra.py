"""The synchronisation of Ondra lock-ins from Python against the
simulator's sync engines: the configure writes, the waits for a valid
pulse and for the first device's timestamp, the loaded timestamp at a
timebase of 0.3 s, the board revision warning, monitoring of the armed
state, the oscillator reset, and a timebase that gives no tick count."""

import pytest

import qvPython
from mds_helpers import GROUP, group_writes, make_module, start_simulator, wait_message, wait_until, writes
from qvsim import Msg

DONE = "Sync Done. Monitoring..."
TIMEBASE = 0.3


@pytest.fixture
def ondra():
    """dev1 and dev2, Ondra lock-ins at 0.3 s per tick, their times
    standing at 1000 and 1500 ticks."""
    with start_simulator("dev8") as sim:
        for serial, ticks in (("dev1", 1000), ("dev2", 1500)):
            sim.add_device(serial=serial, devtype="OndraLI", clockbase=1 / TIMEBASE)
            sim.mds_device(serial=serial, frozen=True, time=ticks)
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def dev(n, node):
    return "/dev%d/raw/mds/%s" % (n, node)


def device_writes(sim, session, since=0):
    return [w for w in writes(sim, session, since) if not w[0].startswith(GROUP)]


def test_devices_load_the_latest_timestamp_two_seconds_ahead_once_the_pulse_came(ondra):
    sim, server = ondra
    sim.mds_device(serial="dev2", syncvalid_reads=3)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, DONE, limit=20)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    # 2.0 / 0.3 ticks, truncated: 6.
    assert device_writes(sim, session) == [
        (dev(1, "enable"), 0, "plain"), (dev(1, "source"), 1, "plain"),
        (dev(2, "enable"), 0, "plain"), (dev(2, "source"), 1, "plain"),
        ("/dev2/system/extclk", 1, "plain"),
        (dev(1, "drive"), 1, "plain"),
        (dev(1, "enable"), 1, "plain"), (dev(1, "epsilonlow"), 15, "plain"), (dev(1, "epsilonhigh"), 15, "plain"),
        (dev(2, "enable"), 1, "plain"), (dev(2, "epsilonlow"), 15, "plain"), (dev(2, "epsilonhigh"), 15, "plain"),
        (dev(1, "timestamp"), 1506, "plain"), (dev(2, "timestamp"), 1506, "plain"),
        (dev(1, "dspreset"), 1, "plain"), (dev(2, "dspreset"), 1, "plain"),
    ]
    # The timestamps are read once every device saw a valid pulse, and the
    # first device's timestamp is subscribed until its event came.
    log = [(e["type"], (e["path"] or "").lower()) for e in sim.received(session=session)
           if (e["path"] or "").lower().startswith(("/dev1/raw/mds/", "/dev2/raw/mds/"))]
    reads = [p for t, p in log if t == Msg.GET]
    assert reads.count(dev(2, "syncvalid")) == 3
    first_stamp = reads.index(dev(1, "timestamp"))
    assert reads[first_stamp - 2:first_stamp + 2] == [dev(1, "syncvalid"), dev(2, "syncvalid"),
                                                      dev(1, "timestamp"), dev(2, "timestamp")]
    subscriptions = [(t, p) for t, p in log if t in (Msg.SUBSCRIBE, Msg.UNSUBSCRIBE)]
    assert subscriptions == [(Msg.SUBSCRIBE, dev(1, "timestamp")), (Msg.UNSUBSCRIBE, dev(1, "timestamp"))]
    assert [sim.mds_device(serial=s)["time"] for s in ("dev1", "dev2")] == [1506, 1506]
    module.clear()


WARNING = "\nWarning: found 1 out of 2 devices with hardware revision < 1.4. Degraded precision is expected."


@pytest.mark.parametrize("revisions, warning", [
    (("1.3", "1.4"), WARNING),
    (("1.3", "1.3"), ""),
    (("1.10", "1.4"), ""),
    (("2", "1.4"), WARNING),
])
def test_mixed_board_revisions_below_one_four_are_warned_of(ondra, revisions, warning):
    sim, server = ondra
    for serial, revision in zip(("dev1", "dev2"), revisions):
        sim.mds_device(serial=serial, board_revision=revision)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: module.getString("message").startswith(DONE), limit=20, what="the end of the sync")
    assert module.getString("message") == DONE + warning
    module.clear()


def test_the_oscillator_reset_and_a_device_no_longer_armed_while_monitoring(ondra):
    sim, server = ondra
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: module.getInt("status") == 2, limit=20, what="status 2")
    since = len(sim.received(session=session))
    module.set("phasesync", 1)
    wait_until(lambda: module.getInt("phasesync") == 0, what="phasesync 0")
    assert device_writes(sim, session, since) == [
        (dev(1, "oscresetmask"), 4294967295, "plain"), (dev(1, "oscreset"), 1, "plain"),
        (dev(2, "oscresetmask"), 4294967295, "plain"), (dev(2, "oscreset"), 1, "plain")]
    assert module.getString("message") == DONE

    sim.set_node(path=dev(2, "armed"), value=0)
    wait_until(lambda: group_writes(sim, session, "locked") != [], what="the group given up")
    assert module.getInt("status") == -1
    assert module.getString("message") == "Device dev2 not able to synchronize."
    assert device_writes(sim, session, since)[4:] == [
        (dev(n, node), 0, "plain") for n in (1, 2) for node in ("enable", "source", "drive")]
    module.clear()


@pytest.mark.parametrize("timebase, shown", [(0.0, "0"), (-0.3, "-0.3"), (float("inf"), "inf"),
                                             (1e-300, "1e-300")])
def test_a_timebase_that_gives_no_tick_count_fails_the_synchronisation(ondra, timebase, shown):
    sim, server = ondra
    sim.set_node(path="/dev1/system/properties/timebase", value=timebase)
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: group_writes(sim, session, "locked") != [], what="the group given up")
    assert module.getString("message") == "Error: Unusable timebase %s s of device dev1." % shown
    # Nothing configured; the failure stops the engines.
    assert device_writes(sim, session) == [
        (dev(n, node), 0, "plain") for n in (1, 2) for node in ("enable", "source", "drive")]
    module.clear()
