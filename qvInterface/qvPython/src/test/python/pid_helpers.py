"""Shared by the PID advisor tests: simulators with devices of chosen types,
a module on one of them, waits, what the module published, the requests
its session sent, and the loop model's own answers through the test
program qvPidAdvisorProbe."""

import json
import math
import os
import subprocess
import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess
from testjson import plain

GET, SET_INTEGER, SET_DOUBLE, SUBSCRIBE, UNSUBSCRIBE, SYNC = 4, 7, 8, 11, 13, 26
PROBE = os.path.join(os.environ.get("QV_BUILD_DIR", "build"), "bin", "qvPidAdvisorProbe")


def start_simulator(devices="dev8:PellasLI"):
    return SimulatorProcess("--devices", devices)


_made = []


@pytest.fixture(autouse=True)
def clear_modules():
    """Stops the modules a test made, also when it fails, so that none goes
    on logging into the next test."""
    yield
    while _made:
        try:
            _made.pop().clear()
        except RuntimeError:
            pass


def make_module(sim, server, execute=True, **values):
    """A PID advisor on dev8 (its session id, the module), with `values`
    set first (a double underscore for a slash) and executed unless told
    otherwise."""
    module = server.pidAdvisor()
    _made.append(module)
    session = sim.sessions()[-1]["id"]
    module.set([("device", "dev8")] + [(k.replace("__", "/"), v) for k, v in values.items()])
    if execute:
        module.execute()
    return session, module


def wait_until(condition, limit=15.0, what="condition"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, "no %s within %.0f s" % (what, limit)
        time.sleep(0.01)


def wait_published(module, limit=15.0):
    """Everything read until a read held a Bode plot with points: {path:
    value}, later reads overriding earlier ones."""
    seen = {}

    def published():
        changes = module.read(flat=True)
        seen.update(changes)
        return "/bode" in changes and len(changes["/bode"][0]["grid"]) > 0

    wait_until(published, limit, "publication")
    return seen


def quiet_for(module, seconds=0.5):
    """The parameters that changed within `seconds` (read once at the end,
    after one read to start from)."""
    module.read(flat=True)
    time.sleep(seconds)
    return module.read(flat=True)


def value(changes, path):
    return changes[path][0]


def requests(sim, session, msg_type, path=None, since=0):
    """The (lower-case) paths of the session's requests of that type."""
    return [(e["path"] or "").lower() for e in sim.received(session=session, type=msg_type, since=since)
            if path is None or (e["path"] or "").lower() == path]


def writes(sim, session, prefix="/dev8/"):
    """The session's sets below `prefix`, oldest first: (path, value)."""
    return [(s["path"].lower(), s["value"]) for s in sim.sets(session=session)
            if s["path"].lower().startswith(prefix)]


def warnings(log):
    return [m for s, m in log.records() if s == 3]


def probe(*requests):
    """The loop model's results for the requests (see PidAdvisorProbe.cpp)."""
    done = subprocess.run([PROBE], input=json.dumps(plain(list(requests))), capture_output=True, text=True,
                          check=True)
    answers = json.loads(done.stdout)
    for answer in answers:
        assert "error" not in answer, answer["error"]
    return [answer["result"] for answer in answers]


def numbers(values):
    return np.array([math.nan if v is None else float(v) for v in values])


def complex_numbers(pairs):
    return np.array([complex(float(re), float(im)) for re, im in pairs])


def server_for(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)
