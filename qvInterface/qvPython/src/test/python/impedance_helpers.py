"""Shared by the impedance compensation tests: a simulator with a Tarvo
("dev1") and an Ondra ("dev2") impedance analyser and HOME in a temporary
directory, a module on one of them with a short sweep, the requests it
waits for, and what its own session read and set on the device."""

import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess

GET, SET_INTEGER, SET_DOUBLE, SET_VECTOR = 4, 7, 8, 31
SETS = {SET_INTEGER: "set", SET_DOUBLE: "set", 19: "set", 20: "set"}
STATUS = 6
# The short sweep of every compensation here.
START, STOP, POINTS = 10e3, 100e3, 10


def impedance(f, r, c=0.0):
    """R parallel to C at `f` Hz."""
    return r / (1 + 2j * np.pi * np.asarray(f) * r * c)


@pytest.fixture
def bench(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    with SimulatorProcess("--devices", "dev1:TarvoIA,dev2:OndraIA") as sim:
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


class Compensation:
    """An impedance module and the session at the simulator it reads and
    sets the device through (its sweeper has one of its own)."""

    def __init__(self, sim, server, device="dev2", mode=7, execute=True, **settings):
        self.sim, self.device = sim, device
        before = {s["id"] for s in sim.sessions()}
        self.module = server.impedanceModule()
        deadline = time.monotonic() + 10
        while len({s["id"] for s in sim.sessions()} - before) < 2:
            assert time.monotonic() < deadline, "the module and its sweeper did not connect"
            time.sleep(0.01)
        self.session, self.sweeper_session = sorted({s["id"] for s in sim.sessions()} - before)[:2]
        # The device first: it sets its family's sweep.
        values = [("device", device)] if device else []
        values += [("mode", mode), ("freq/start", START), ("freq/stop", STOP), ("freq/samplecount", POINTS)]
        self.module.set(values + list(settings.items()))
        if execute:
            self.module.execute()

    def connect(self, r, c=0.0):
        self.sim.impedance_load(serial=self.device, r=r, c=c)

    def request(self, trigger, limit=120.0):
        """Sets `trigger` and waits until the module resets it."""
        self.module.set(trigger, 1)
        deadline = time.monotonic() + limit
        while self.module.getInt(trigger) == 1:
            assert time.monotonic() < deadline, trigger + " was not reset"
            time.sleep(0.02)

    def step(self, r, c=0.0):
        """One compensation step with the load R parallel to C connected:
        (status, step, message) after it."""
        self.connect(r, c)
        self.request("calibrate")
        return self.module.getInt("status"), self.module.getInt("step"), self.module.getString("message")

    def mark(self):
        return len(self.sim.received(session=self.session, raw=False))

    def device_log(self, since=0):
        """("get", path) and ("set", path, value) of the module's session,
        paths without the device, oldest first."""
        prefix = "/" + self.device
        out = []
        for e in self.sim.received(session=self.session, since=since, raw=False):
            path = (e["path"] or "").lower()
            path = path[len(prefix):] if path.startswith(prefix) else path
            if e["type"] == GET:
                out.append(("get", path))
            elif e["type"] in SETS:
                out.append(("set", path, e["fields"]["value"]))
        return out

    def vector_writes(self, path, since=0):
        """The vector writes to `path`: one per block at offset 0."""
        return [e for e in self.sim.received(session=self.session, since=since, type=SET_VECTOR, path=path,
                                             raw=False) if e["fields"]["offset"] == 0]

    def blob(self, path):
        """The bytes of the vector node `path`."""
        return bytes.fromhex(self.sim.get_node(path=path)["hex"])

    def wait_for_sweep(self):
        """Waits until the sweeper of the running step sets the swept
        oscillator."""
        since = len(self.sim.received(session=self.sweeper_session, raw=False))
        path = "/%s/oscs/0/freq" % self.device
        self.wait_for(lambda: [e for e in self.sim.received(session=self.sweeper_session, since=since, raw=False)
                               if e["type"] in SETS and (e["path"] or "").lower() == path])

    def wait_for(self, condition, limit=30.0):
        deadline = time.monotonic() + limit
        while not condition():
            assert time.monotonic() < deadline, "timed out"
            time.sleep(0.005)

    def clear(self):
        self.module.clear()


@pytest.fixture
def compensation(bench):
    made = []

    def make(device="dev2", mode=7, **kwargs):
        made.append(Compensation(*bench, device=device, mode=mode, **kwargs))
        return made[-1]
    yield make
    for c in made:
        c.clear()
