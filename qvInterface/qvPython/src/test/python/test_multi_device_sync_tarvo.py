"""The synchronisation of Tarvo instruments from Python against the
simulator's sync engines: the sync time and the order of the writes and
syncs, monitoring with its 0.1 s tolerance, and phase sync, which Tarvo
cannot do."""

import pytest

import qvPython
from mds_helpers import GROUP, make_module, start_simulator, wait_message, wait_until, writes
from qvsim import Msg

DONE = "Sync Done. Monitoring..."


@pytest.fixture
def tarvo():
    """dev1 and dev2 at 0.001 s per tick, their times standing at 200 and
    100 ticks."""
    with start_simulator("dev8") as sim:
        for serial, ticks in (("dev1", 200), ("dev2", 100)):
            sim.add_device(serial=serial, devtype="TarvoPLL", clockbase=1000.0)
            sim.mds_device(serial=serial, frozen=True, time=ticks)
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def system(n, node):
    return "/dev%d/system/%s" % (n, node)


def test_the_devices_start_together_one_second_after_the_latest_time(tarvo):
    sim, server = tarvo
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, DONE)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    syncs = [(e["seq"], "sync") for e in sim.received(session=session, type=Msg.SYNC)]
    sets = [(s["seq"], (s["path"].lower(), s["value"], s["mode"])) for s in sim.sets(session=session)
            if not s["path"].lower().startswith(GROUP)]
    assert [entry for _, entry in sorted(syncs + sets)] == [
        (system(1, "extclk"), 0, "plain"), (system(1, "syncenable"), 0, "plain"), "sync",
        (system(2, "extclk"), 1, "plain"), (system(2, "syncenable"), 1, "plain"),
        (system(2, "synctime"), 1.2, "plain"), "sync",
        (system(1, "synctime"), 1.2, "plain"), (system(1, "syncreset"), 1, "plain"), "sync",
        (system(1, "syncreset"), 0, "plain"), "sync",
    ]
    assert [sim.mds_device(serial=s)["time"] for s in ("dev1", "dev2")] == [1200, 1200]
    module.clear()


def test_monitoring_allows_a_tenth_of_a_second_between_neighbours(tarvo):
    sim, server = tarvo
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_until(lambda: module.getInt("status") == 2, what="status 2")
    sim.mds_device(serial="dev2", time=1250)
    reads = lambda: len(sim.received(session=session, type=Msg.GET, path="/dev2/status/time"))
    before = reads()
    wait_until(lambda: reads() >= before + 2, what="two monitoring checks")
    assert module.getInt("status") == 2
    sim.mds_device(serial="dev2", time=1301)
    wait_until(lambda: module.getInt("status") == -1, what="status -1")
    assert module.getString("message") == "Timestamp mismatch detected (0.101000). "
    module.clear()


def test_phase_sync_is_not_supported_on_tarvo(tarvo):
    sim, server = tarvo
    session, module = make_module(sim, server, devices="dev1,dev2", start=1)
    wait_message(module, DONE)
    module.set("phasesync", 1)
    wait_message(module, "Osc sync not supported on Tarvo.")
    wait_until(lambda: module.getInt("phasesync") == 0, what="phasesync 0")
    module.clear()
