"""Fixtures of the module-class tests. They import the qvPython built with
the test-module hook (python-testmodule, first on PYTHONPATH):
`qvPython._useTestModule(name)` makes the factory of that module type create
the module framework's test module (parameters "rate" and "offset" double,
"save/fileformat" and "historylength" integer, "save/filename" string,
"waveform" vector of double, "bytes" vector of uint8, "status" read-only),
which opens a data-server session of its own; `qvPython._newestTestModule()`
reaches the switches of the newest one."""

import pytest

import qvConversionTest as qc
import qvPython
from qvsim.fixtures import simulator_process  # noqa: F401 (a fixture)

WARNING, ERROR = 3, 4

# The factory the tests use for the test module; the real sweeper is not
# reached through it in this process.
TEST_FACTORY = "sweep"
qvPython._useTestModule(TEST_FACTORY)


@pytest.fixture
def sim(simulator_process):
    return simulator_process


@pytest.fixture
def server(sim):
    """A qvDAQServer connected to the simulator at API level 6."""
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def log():
    recorder = qc.LogRecorder()
    yield recorder
    recorder.stop()


def messages(recorder, severity=None):
    return [m for s, m in recorder.records() if severity is None or s == severity]


def new_module(sim, server):
    """A test module and the id of its data-server session."""
    count = len(sim.sessions())
    module = getattr(server, TEST_FACTORY)()
    return module, sim.wait_session(count=count + 1)


def session_state(sim, session):
    return next(s["state"] for s in sim.sessions() if s["id"] == session)
