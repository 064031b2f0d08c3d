"""The connect of a new server object to a host that never completes the
handshake: it waits without the interpreter lock, and Ctrl-C ends it in
the main thread within 0.2 s."""

import socket
import time

import pytest

import qvPython
from qvsim.process import SimulatorProcess
from stall_counter import STALL_BOUND, CounterLoop
from test_interrupt import BOUND, interrupted

@pytest.fixture
def unanswered_port():
    """A port on 127.0.0.1 whose listener's queue is full, so that a new
    connection stays in its handshake: the system drops its SYN."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    queued = []
    for _ in range(4):
        filler = socket.socket()
        filler.setblocking(False)
        filler.connect_ex(("127.0.0.1", port))
        queued.append(filler)
    time.sleep(0.1)
    probe = socket.socket()
    probe.settimeout(0.5)
    with pytest.raises(socket.timeout):
        probe.connect(("127.0.0.1", port))
    probe.close()
    try:
        yield port
    finally:
        for s in queued + [listener]:
            s.close()


@pytest.mark.parametrize("make", [
    lambda port: qvPython.qvDAQServer("127.0.0.1", port),
    lambda port: qvPython.qvDAQServer("127.0.0.1", port, 6),
], ids=["default level", "level 6"])
def test_ctrl_c_ends_a_connect_the_host_leaves_unanswered(unanswered_port, make):
    with CounterLoop() as counter:
        assert interrupted(lambda: make(unanswered_port)) < BOUND
    assert counter.longest < STALL_BOUND
    with SimulatorProcess() as sim:
        # Nothing of the interrupted connect is left behind.
        server = qvPython.qvDAQServer(sim.host, sim.port, 6)
        server.setDouble("/dev8/oscs/0/freq", 1234.0)
        assert server.getDouble("/dev8/oscs/0/freq") == 1234.0
