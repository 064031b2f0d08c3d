"""Shared helpers of the Python tests: the test-only extension module
`qvConversionTest` (built into the build tree's python directory), a
fixture that records the library's log lines, and a qvDAQServer connected
to a simulator process of its own (which a test can stop and continue to
stall the data server)."""

import pytest

import qvConversionTest as qc
from qvsim.fixtures import simulator_process  # noqa: F401 (a fixture)

WARNING, ERROR = 3, 4


@pytest.fixture
def log():
    recorder = qc.LogRecorder()
    yield recorder
    recorder.stop()


def messages(recorder, severity=None):
    return [m for s, m in recorder.records() if severity is None or s == severity]


@pytest.fixture
def sim(simulator_process):
    return simulator_process


@pytest.fixture
def server(sim):
    """A qvDAQServer connected to the simulator at API level 6."""
    import qvPython
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


def newest_session(sim):
    return sim.sessions()[-1]


def last_value(sim, path):
    """The value of the last set of `path` the simulator received (bytes
    from their hex form)."""
    fields = [e["fields"] for e in sim.received(path=path) if "value" in e["fields"]][-1]
    return bytes.fromhex(fields["value"]) if isinstance(fields["value"], str) else fields["value"]
