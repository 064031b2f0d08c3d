"""Tuning from Python against the simulator's plant, whose error stream has
the mean p - 2: what a pass sends to the instrument and in which order, the
coefficient it leaves, the reads of tuner/mode 5, a mode that tunes
nothing, and an error stream that stays silent."""

import re

import pytest

from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import (GET, SET_DOUBLE, SUBSCRIBE, SYNC, UNSUBSCRIBE, make_module, requests, server_for,
                         start_simulator, wait_until, warnings, writes)

PID = "/dev8/pids/0/"
ERROR = PID + "stream/error"


@pytest.fixture
def plant():
    """A Pellas dev8 whose PID 0 holds p = 1.5 in front of the plant."""
    with start_simulator() as sim:
        sim.pid_plant(serial="dev8", index=0, offset=-2.0, gains={"p": 1.0})
        sim.set_node(path=PID + "p", value=1.5)
        yield sim, server_for(sim)


def traffic(sim, session, since):
    """The session's requests to PID 0 but the wiring reads of every run
    step, as words: "sub", "unsub", "sync", "get:<node>", "set:<node>"
    ("=<value>" for the stream rate)."""
    words = []
    for e in sim.received(session=session, since=since):
        path = (e["path"] or "").lower()
        node = path[len(PID):] if path.startswith(PID) else None
        if e["type"] == SYNC:
            words.append("sync")
        elif node is None or node in ("input", "output"):
            continue
        elif e["type"] == SUBSCRIBE:
            words.append("sub:" + node)
        elif e["type"] == UNSUBSCRIBE:
            words.append("unsub:" + node)
        elif e["type"] == GET:
            words.append("get:" + node)
        elif e["type"] == SET_DOUBLE:
            words.append("set:" + node + ("=%g" % e["fields"]["value"] if node == "stream/rate" else ""))
    return " ".join(words)


def test_a_pass_tunes_p_on_the_instrument_and_restores_the_stream(plant):
    sim, server = plant
    session, module = make_module(sim, server, auto=0, tuner__mode=1, tuner__averagetime=0.002)
    since = len(sim.received(session=session))
    module.set("tune", 1)
    wait_until(lambda: requests(sim, session, UNSUBSCRIBE, ERROR, since) != [], limit=60, what="a whole pass")
    # Passes follow each other until tune is cleared; that ends the pass.
    module.set("tune", 0)
    assert module.getInt("tune") == 0
    assert len(requests(sim, session, UNSUBSCRIBE, ERROR, since)) == len(requests(sim, session, SUBSCRIBE, ERROR,
                                                                                    since))
    first_pass = traffic(sim, session, since).split(" unsub:stream/error")[0] + " unsub:stream/error"
    assert re.fullmatch(r"get:stream/rate sub:stream/error set:stream/rate=220000 get:p"
                        r"( set:p sync get:stream/rate)+ set:p set:stream/rate=100 unsub:stream/error", first_pass)
    assert sim.get_node(path=PID + "p") == pytest.approx(2.0, abs=1e-3)
    assert sim.get_node(path=PID + "stream/rate") == 100.0
    # The module's own coefficient is the advise's, not the instrument's.
    assert module.getDouble("pid/p") == 1.0


def test_tuner_mode_5_reads_p_then_d(plant):
    sim, server = plant
    session, module = make_module(sim, server, auto=0, tuner__mode=5, tuner__averagetime=0.001)
    since = len(sim.received(session=session))
    module.set("tune", 1)
    wait_until(lambda: "sync" in traffic(sim, session, since), what="a measurement")
    module.set("tune", 0)
    assert module.getInt("tune") == 0
    words = traffic(sim, session, since).split()
    assert words[3:7] == ["get:p", "get:d", "set:p", "set:d"], words


def test_a_mode_without_coefficients_writes_and_measures_nothing(plant, log):
    sim, server = plant
    session, module = make_module(sim, server, auto=0, tuner__mode=0)
    module.set("tune", 1)
    wait_until(lambda: module.getInt("tune") == 0, what="tune 0")
    assert warnings(log) == ["PID Advisor: tuner/mode selects no coefficient - nothing to tune"]
    assert requests(sim, session, SUBSCRIBE) == [] and writes(sim, session) == []


@pytest.mark.parametrize("fault, logged", [
    ("silent stream", ["PID tuning: no error stream data for 2 s."]),
    ("failing read", []),
])
def test_a_failed_pass_leaves_the_pid_and_its_stream_as_they_were(plant, log, fault, logged):
    sim, server = plant
    if fault == "silent stream":
        sim.stream_stop(path=ERROR)
    else:
        sim.inject(action="error", msg_type=GET, path=PID + "p")
    session, module = make_module(sim, server, auto=0, tuner__mode=1)
    module.set("tune", 1)
    wait_until(lambda: module.getInt("tune") == 0, what="tune 0")
    assert warnings(log) == logged + ["PID Advisor: calculation was incomplete - tuning aborted"]
    assert sim.get_node(path=PID + "p") == 1.5 and sim.get_node(path=PID + "stream/rate") == 100.0
    assert len(requests(sim, session, UNSUBSCRIBE, ERROR)) == 1
