"""pytest fixtures for test suites that need a data server:
`from qvsim.fixtures import simulator, raw_client` in a conftest.py
(`simulator_process` for clients that hold the interpreter lock while they
wait for the server)."""

import pytest

from .process import SimulatorProcess
from .rawclient import RawClient
from .server import Simulator


@pytest.fixture
def simulator():
    """A started simulator with one connected device, dev8."""
    with Simulator() as sim:
        yield sim


@pytest.fixture
def raw_client(simulator):
    """A block-level client that has passed the hello exchange."""
    with RawClient(simulator.port) as c:
        c.handshake()
        simulator.wait_session()
        yield c


@pytest.fixture
def simulator_process():
    """A started simulator process (SimulatorProcess) with one connected
    device, dev8."""
    with SimulatorProcess() as sim:
        yield sim
