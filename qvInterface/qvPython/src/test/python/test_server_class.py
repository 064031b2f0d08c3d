"""The qvDAQServer class: construction, connection, the last-error text,
how library errors arrive in Python, and its docstrings."""

import socket
import threading

import pytest

import qvPython
from conftest import last_value, newest_session
from qvsim import Msg, Status
from qvsim.process import SimulatorProcess


def free_port(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def test_construction_forms_and_api_levels(sim):
    # (extra arguments, level of the connection, protocol line the simulator
    # saw, level named by the usage event): level 0 is the connection's own
    # business (it speaks level 1), elsewhere it counts as level 1.
    cases = [((), 1, 1, 1), ((0,), 0, 1, 1), ((1,), 1, 1, 1), ((4,), 4, 4, 4), ((6,), 6, 4, 6)]
    for extra, level, line, usage in cases:
        server = qvPython.qvDAQServer(sim.host, sim.port, *extra)
        assert server.getConnectionAPILevel() == level, extra
        assert newest_session(sim)["api_level"] == line, extra
        assert last_value(sim, "/qv/raw/system/usageevent") == b'{"apiLevel_%d":"open"}' % usage, extra


@pytest.mark.parametrize("args, error", [
    ((70000,), OverflowError), ((-1,), OverflowError),
    ((4464, 2 ** 32 + 6), OverflowError), ((4464, -1), OverflowError),
    ((4464.0,), TypeError), ((4464, 6.0), TypeError)])
def test_arguments_out_of_range_are_refused_before_connecting(args, error):
    # 70000 and 2^32+6 would reach this simulator if cut to 16 or 32 bits.
    if not free_port(4464):
        pytest.skip("port 4464 is in use")
    with SimulatorProcess("--port", "4464") as sim:
        with pytest.raises(error):
            qvPython.qvDAQServer(sim.host, *args)
        assert sim.sessions() == []


def test_no_server_no_object():
    if not free_port(8005):
        pytest.skip("something listens on port 8005")
    with pytest.raises(RuntimeError):
        qvPython.qvDAQServer()
    with pytest.raises(RuntimeError):
        qvPython.qvDAQServer("127.0.0.1", 8005)


def test_disconnect_and_connect_again(sim, server):
    server.setDouble("/dev8/oscs/0/freq", 2e6)
    first = newest_session(sim)["id"]
    server.disconnect()
    sim.wait_closed(session=first)
    with pytest.raises(RuntimeError):
        server.getDouble("/dev8/oscs/0/freq")
    server.connect()
    assert newest_session(sim)["id"] != first
    assert server.getDouble("/dev8/oscs/0/freq") == 2e6


def test_last_error_text(server):
    assert server.getLastError() == ""
    server.setLastError("Something went wrong: \u00e9")
    assert server.getLastError() == "Something went wrong: \u00e9"
    server.setLastError("x" * 4095)
    assert server.getLastError() == "x" * 4095
    server.setLastError("x" * 4096)
    with pytest.raises(RuntimeError) as e:
        server.getLastError()
    assert str(e.value) == "QVAPILengthException with status code: 32784. Provided Buffer is too small."


def test_library_errors_arrive_with_their_exact_text(sim, server):
    sim.inject(action="error", msg_type=Msg.GET, path="/dev8/oscs/0/freq", code=Status.GENERAL)
    with pytest.raises(RuntimeError) as server_error:
        server.getDouble("/dev8/oscs/0/freq")
    with pytest.raises(RuntimeError) as missing:
        server.getDouble("/dev8/no/such/node")
    # The message alone: no report prefix, no source location.
    assert type(server_error.value) is RuntimeError and type(missing.value) is RuntimeError
    assert str(server_error.value) == "QVAPIServerException with status code: 32768. Error (general)."
    assert str(missing.value) == ("QVAPINotFoundException with status code: 16387 - Value or Node not found. "
                                  "Extended information: Path '/dev8/no/such/node'.")


def test_sample_loss_is_an_eof_error(sim, server):
    # Loss shows within one poll: the samples go missing while it runs.
    path = "/dev8/demods/0/sample"
    server.subscribe(path)
    server.poll(0.2, 50, 0x0C)
    threading.Timer(0.3, lambda: sim.gap(path=path, n=100)).start()
    with pytest.raises(EOFError) as e:
        server.poll(1.0, 50, 0x0C)
    assert str(e.value) == "Sample loss in '%s' detected." % path
    assert server.poll(0.1, 50, 0x0C, True)[path]["x"].size > 0


def test_every_method_but_connect_and_disconnect_is_documented():
    methods = {name: m for name, m in vars(qvPython.qvDAQServer).items()
               if callable(m) and not name.startswith("_")}
    assert {"getDouble", "setVector", "poll", "pollEvent", "subscribe"} <= set(methods)

    def user_text(m):
        # Boost.Python's signature lines end with " :" when a text follows.
        return [line for line in m.__doc__.splitlines() if line.strip() and not line.lstrip().startswith(m.__name__ + "(")]
    undocumented = sorted(name for name, m in methods.items() if not user_text(m))
    assert undocumented == ["connect", "disconnect"]
    assert qvPython.qvDAQServer.__doc__.startswith("Class to connect with a Valtor Instruments data server.")
    assert "Connect to the server by using host address and port number." in qvPython.qvDAQServer.__init__.__doc__


@pytest.mark.parametrize("method, signature", [
    ("listNodes", "listNodes( (qvDAQServer)self, (str)path [, (int)flags], **opts) -> list :\n"
                  "This function returns a list of node names found at the specified path.\n"),
    ("listNodesJSON", "listNodesJSON( (qvDAQServer)self, (str)path [, (int)flags], **opts) -> str :\n"
                      "Returns a list of nodes with description found at the specified path.\n"),
    ("get", "get( (qvDAQServer)self, (str)paths [, (bool)flat_ [, (int)flags]], \n"
            " *, (bool)flat=False, (bool)all=False, (bool)settingsonly=True, **kwargs)\n"
            " -> dict :\n"),
])
def test_raw_methods_begin_with_their_own_signature(method, signature):
    # Boost.Python indents the registered text by four blanks.
    lines = getattr(qvPython.qvDAQServer, method).__doc__.split("\n")
    assert signature in "\n".join(line[4:] if line.startswith("    ") else line for line in lines)
