"""The hello exchange: hello line, protocol line, answer, and the ways a
test can make it go wrong."""

import socket
import struct

import pytest

from qvsim import Msg, RawClient, Simulator
from wire import header


def test_hello_names_kind_version_and_revision():
    with Simulator(kind="qvServer", revision=34346, version="23.06") as sim, RawClient(sim.port) as c:
        assert c.read_line() == "qvServer V23.06 revision 34346"


@pytest.mark.parametrize("line, level", [
    ("proto bin 0", 0),
    ("proto bin", 1),
    ("proto bin r70000", 1),
    ("proto bin v4 r70000", 4),
])
def test_protocol_line_sets_api_level_and_is_answered_with_ok(simulator, line, level):
    with RawClient(simulator.port) as c:
        hello, answer = c.handshake(line)
        assert hello == "qvDataServer V24.02 revision 70000"
        assert answer.raw == bytes([1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0])
        sid = simulator.wait_session()
        assert simulator.session(sid).api_level == level
        assert simulator.received(sid)[0]["fields"]["line"] == line


def test_nothing_is_sent_between_hello_and_protocol_line(simulator):
    with RawClient(simulator.port) as c:
        c.read_line()
        c.sock.settimeout(0.3)
        with pytest.raises(socket.timeout):
            c.sock.recv(1, socket.MSG_PEEK)


@pytest.mark.parametrize("settings, expected", [
    ({"reply": "error", "code": 0x801D, "text": "too many"},
     struct.pack("<HHIHHHI", 16, 0, 26, 0, 0, 0x801D, 8) + b"too many"),
    ({"reply": "error", "code": 0x8000}, struct.pack("<HHIHHH", 16, 0, 14, 0, 0, 0x8000)),
    ({"reply": "type", "type": 3}, struct.pack("<HHIHH", 3, 0, 12, 0, 0)),
    ({"reply": "raw", "data": struct.pack("<HHIHH", 16, 0, 15, 0, 0) + b"\1\2\3"},
     struct.pack("<HHIHH", 16, 0, 15, 0, 0) + b"\1\2\3"),
])
def test_handshake_answer_can_be_replaced(simulator, settings, expected):
    simulator.set_handshake(**settings)
    with RawClient(simulator.port) as c:
        _, answer = c.handshake()
        assert answer.raw == expected


def test_handshake_can_stay_silent(simulator):
    simulator.set_handshake(reply="silence")
    with RawClient(simulator.port) as c:
        c.read_line()
        c.sock.sendall(b"proto bin v4 r1\n")
        simulator.wait_session()
        c.sock.settimeout(0.3)
        with pytest.raises(socket.timeout):
            c.sock.recv(1)


@pytest.mark.parametrize("how, outcome", [("fin", b""), ("rst", ConnectionResetError)])
def test_handshake_can_end_in_a_close(simulator, how, outcome):
    simulator.set_handshake(reply=how)
    with RawClient(simulator.port) as c:
        c.read_line()
        c.sock.sendall(b"proto bin v4 r1\n")
        if outcome == b"":
            assert c.sock.recv(16) == b""
        else:
            with pytest.raises(outcome):
                c.sock.recv(16)


def test_custom_hello_and_close_at_accept(simulator):
    simulator.set_handshake(hello="Welcome to nothing\n")
    with RawClient(simulator.port) as c:
        assert c.read_line() == "Welcome to nothing"
    simulator.set_handshake(on_accept="rst")
    # The reset can reach the client before its connect has returned (a
    # loaded machine) or on its first read: either way, the peer reset.
    with pytest.raises(ConnectionResetError):
        with RawClient(simulator.port) as c:
            c.sock.recv(16)


def test_unknown_protocol_line_gets_error_and_close(simulator):
    with RawClient(simulator.port) as c:
        c.read_line()
        c.sock.sendall(b"hello there\n")
        b = c.recv()
        assert header(b.raw)[0] == 16
        assert c.sock.recv(16) == b""


def test_refused_connections_until_listening_again(simulator):
    simulator.refuse(True)
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", simulator.port), timeout=2)
    simulator.refuse(False)
    with RawClient(simulator.port) as c:
        assert c.read_line().startswith("qvDataServer ")


def test_several_sessions_are_served_at_once(simulator):
    with RawClient(simulator.port) as a, RawClient(simulator.port) as b:
        a.handshake()
        b.handshake()
        ids = {s["id"] for s in simulator.session_list() if s["state"] == "open"}
        assert len(ids) == 2


def test_legacy_server_lists_devices_in_upper_case_and_refuses_data_server_requests():
    with Simulator(kind="qvServer", revision=34346) as sim, RawClient(sim.port) as c:
        hello, answer = c.handshake("proto bin")
        assert hello == "qvServer V24.02 revision 34346" and answer.type == 1
        assert c.list_nodes("", 0).body == b"DEV8\nQV\n\0"
        tag = c.request(Msg.SYNC)
        (reply,) = c.replies(tag)
        assert (reply.type, struct.unpack_from("<H", reply.body)[0]) == (16, 0x801C)
