"""A module's calls on one thread while another thread disconnects the
server, clears the module or lets the server object go: each call either
works or raises the library's error, none hangs or crashes, no module
session outlives the teardown, and the next normal call answers right."""

import faulthandler
import sys
import threading
import time

import pytest

import qvPython
from test_call_turns import held_back_read
from test_interrupt import FREQ1
from test_polling import DEMOD0
from test_sweeper import DEMOD, OSC, configure

ILLEGAL = "Illegal handle."
REMOVED = "Main qvPython interface was removed. Calls to children are illegal."
ROUNDS = 8


@pytest.fixture(autouse=True)
def hang_guard():
    """A hang ends the run with every thread's traceback."""
    faulthandler.dump_traceback_later(60, exit=True, file=sys.stderr)
    yield
    faulthandler.cancel_dump_traceback_later()


def check_start(module):
    assert module.getDouble("start") == 950.0


def check_progress(module):
    assert 0.0 <= module.progress()[0] <= 1.0


def check_read(module):
    assert isinstance(module.read(True), dict)


MODULE_CALLS = [
    ("execute", lambda m: m.execute()),
    ("read", check_read),
    ("set", lambda m: m.set("start", 950.0)),
    ("set pairs", lambda m: m.set([("start", 950.0), ("stop", 1050.0)])),
    ("getDouble", check_start),
    ("progress", check_progress),
    ("finished", lambda m: m.finished()),
    ("finish", lambda m: m.finish()),
]


def caller(module, torn_down, outcomes):
    """Every module call in turn until two rounds after the teardown; what
    each gave goes to `outcomes` as (call, None or the error text)."""
    after = 0
    while after < 2:
        after += torn_down.is_set()
        for name, call in MODULE_CALLS:
            try:
                call(module)
                outcomes.append((name, None))
            except RuntimeError as e:
                outcomes.append((name, str(e)))


def disconnect(servers, module):
    servers[0].disconnect()


def clear(servers, module):
    module.clear()


def drop_server(servers, module):
    del servers[0]


# name: (the teardown on the second thread, the error of a call after it)
TEARDOWNS = {
    "disconnect": (disconnect, ILLEGAL),
    "clear of the module": (clear, ILLEGAL),
    "server object goes": (drop_server, REMOVED),
}


def session_closed(sim, session):
    return all(s["id"] != session or s["state"] == "closed" for s in sim.sessions())


@pytest.mark.parametrize("name", list(TEARDOWNS))
def test_module_calls_beside_a_teardown_work_or_raise_the_librarys_error(sim, name):
    teardown, error = TEARDOWNS[name]
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    worked = 0
    for round_ in range(ROUNDS):
        # The list holds the only reference to the server object.
        servers = [qvPython.qvDAQServer(sim.host, sim.port, 6)]
        count = len(sim.sessions())
        module = servers[0].sweep()
        session = sim.wait_session(count=count + 1)
        configure(module, 400)
        module.set("start", 950.0)
        torn_down = threading.Event()
        outcomes = []
        thread = threading.Thread(target=caller, args=(module, torn_down, outcomes))
        thread.start()
        time.sleep(0.01 * round_)
        teardown(servers, module)
        torn_down.set()
        thread.join()
        # Each call worked or met the teardown, and once torn down stays so.
        assert {e for _, e in outcomes} <= {None, error}
        first = next(i for i, (_, e) in enumerate(outcomes) if e is not None)
        assert all(e == error for _, e in outcomes[first:])
        worked += first
        sim.wait_closed(session=session, timeout=15)
        del module
    assert worked > 0
    # The next normal calls answer right.
    server = servers[0] if servers else qvPython.qvDAQServer(sim.host, sim.port, 6)
    if name == "disconnect":
        server.connect()
    server.setDouble(FREQ1, 999.0)
    assert server.getDouble(FREQ1) == 999.0
    fresh = server.sweep()
    fresh.set("start", 950.0)
    check_start(fresh)
    server.subscribe(DEMOD0)
    assert len(server.poll(0.2, 100, 0, True)[DEMOD0]["timestamp"]) > 0


def test_the_end_of_the_server_waits_for_a_module_cleared_inside_its_step(sim):
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    servers = [qvPython.qvDAQServer(sim.host, sim.port, 6)]
    count = len(sim.sessions())
    module = servers[0].sweep()
    session = sim.wait_session(count=count + 1)
    # The module's thread waits 3 s inside its step for the held-back echo.
    held_back_read(sim, module, delay=3.0)
    module.clear()
    del servers[0]
    sim.wait_closed(session=session, timeout=1.0)
    sim.clear_faults()
    server = qvPython.qvDAQServer(sim.host, sim.port, 6)
    server.setDouble(FREQ1, 999.0)
    assert server.getDouble(FREQ1) == 999.0


class DropsTheServer:
    """Pairs whose last lookup lets the last reference to the server object
    go, as another thread may while the pairs convert."""

    def __init__(self, pairs, servers):
        self.pairs = pairs
        self.servers = servers

    def __len__(self):
        return len(self.pairs)

    def __getitem__(self, index):
        if index == len(self.pairs) - 1:
            self.servers.clear()
        return self.pairs[index]


@pytest.mark.parametrize("first, error", [
    (("stop", 1050.0), REMOVED),
    (("save/filename", "kept"), "Main qvPython interface was removed. Call to children are illegal."),
], ids=["number first", "text first"])
def test_set_pairs_whose_conversion_lets_the_server_go_are_refused(sim, first, error):
    servers = [qvPython.qvDAQServer(sim.host, sim.port, 6)]
    module = servers[0].sweep()
    with pytest.raises(RuntimeError) as e:
        module.set(DropsTheServer([first, ("start", 950.0)], servers))
    assert str(e.value) == error
    assert not servers
    with pytest.raises(RuntimeError, match="^" + REMOVED + "$"):
        module.getDouble("start")
