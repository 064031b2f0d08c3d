"""Shared by the multi-device synchronisation tests: a simulator with Pellas
devices and a qvDAQServer on it, waits on the module's parameters, and the
writes the module's own session made, as (path, value, mode)."""

import time

import pytest

import qvPython
from qvsim.process import SimulatorProcess

GROUP = "/qv/mds/groups/0/"


def start_simulator(devices):
    """A simulator process with these devices ("dev1:PellasLI,...")."""
    return SimulatorProcess("--devices", devices)


@pytest.fixture
def pellas():
    """Simulator with three Pellas devices and a server on it."""
    with start_simulator("dev1:PellasLI,dev2:PellasLI,dev3:PellasLI") as sim:
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def make_module(sim, server, **values):
    """A module on group 0 (its session id, the module), executed, with
    `values` set before the execute."""
    module = server.multiDeviceSyncModule()
    session = sim.sessions()[-1]["id"]
    module.set([("group", 0)] + list(values.items()))
    module.execute()
    return session, module


def wait_until(condition, limit=15.0, what="condition"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, "no %s within %.0f s" % (what, limit)
        time.sleep(0.02)


def wait_message(module, text, limit=15.0):
    wait_until(lambda: module.getString("message") == text, limit, "message %r (now %r)"
               % (text, module.getString("message")))


def writes(sim, session, since=0):
    """The sets of the session, oldest first: (lower-case path, value, mode)."""
    return [(s["path"].lower(), s["value"], s["mode"]) for s in sim.sets(session=session, since=since)]


def group_writes(sim, session, node):
    return [w for w in writes(sim, session) if w[0] == GROUP + node]
