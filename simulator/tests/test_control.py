"""The command-line program and its JSON-lines control port, as the C++
tests use them."""

import json
import os
import re
import socket
import struct
import subprocess
import sys

import pytest

from qvsim import Msg, RawClient

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Control:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rwb")
        self.next_id = 1

    def raw(self, cmd, **args):
        self.file.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}).encode() + b"\n")
        self.file.flush()
        self.next_id += 1
        return json.loads(self.file.readline())

    def __call__(self, cmd, **args):
        reply = self.raw(cmd, **args)
        assert reply["ok"], reply["error"]
        return reply["result"]


@pytest.fixture
def program():
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    p = subprocess.Popen([sys.executable, "-m", "qvsim", "--port", "0", "--control-port", "0", "--exit-on-eof",
                          "--revision", "63300"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    line = p.stdout.readline().decode()
    m = re.fullmatch(r"qvsim listening on 127\.0\.0\.1:(\d+) control (\d+)\n", line)
    assert m, line
    yield p, int(m.group(1)), Control(int(m.group(2)))
    if p.poll() is None:
        p.kill()
    p.wait()


def test_reply_carries_the_request_id_and_errors_as_text(program):
    _, _, ctl = program
    assert ctl.raw("ping") == {"id": 1, "ok": True, "result": "pong"}
    bad = ctl.raw("frobnicate")
    assert bad["id"] == 2 and bad["ok"] is False and "unknown command 'frobnicate'" in bad["error"]
    assert ctl.raw("get_node", path="/no/node")["ok"] is False


def test_nodes_faults_and_logs_through_the_control_port(program):
    _, port, ctl = program
    ctl("add_node", path="/dev8/test/z", kind="complex", value=[1.0, -1.0])
    assert ctl("get_node", path="/dev8/test/z") == [1.0, -1.0]
    ctl("set_node", path="/dev8/test/z", value=[2.0, 0.5])
    rule = ctl("inject", action="error", msg_type=Msg.GET, path="/dev8/test/z", code=0x801C)
    assert ctl("faults")[0]["id"] == rule
    with RawClient(port) as c:
        hello, _ = c.handshake()
        assert hello.endswith("revision 63300")
        sid = ctl("wait_session")
        tag = c.request(Msg.GET, "/dev8/test/z")
        (reply,) = c.replies(tag)
        assert reply.body == struct.pack("<H", 0x801C)
        entry = ctl("wait_block", type=Msg.GET, session=sid)
        assert bytes.fromhex(entry["raw"]) == struct.pack("<HHIHHH", 4, 0, 26, tag, 0, 12) + b"/dev8/test/z"
        sent = ctl("sent", session=sid, type=Msg.ERROR)
        assert [e["fields"]["code"] for e in sent] == [0x801C]
        ctl("raw_send", hex="0102030405", pieces=[2, 2])
        data = b""
        while len(data) < 5:
            data += c.sock.recv(5 - len(data))
        assert data == bytes.fromhex("0102030405")
        assert [s["id"] for s in ctl("sessions")] == [sid]


def test_streams_and_sessions_through_the_control_port(program):
    _, port, ctl = program
    ctl("stream_start", path="/dev8/demods/0/sample", rate=500.0, start_ts=0)
    with RawClient(port) as c:
        c.handshake()
        ctl("wait_session")
        c.replies(c.request(Msg.SUBSCRIBE, "/dev8/demods/0/sample"))
        b = c.recv_until(lambda b: b.tag == 0)[-1]
        assert struct.unpack_from("<H", b.body)[0] == 3
        ctl("close_session", how="rst")
        with pytest.raises(ConnectionResetError):
            while c.sock.recv(1 << 16):
                pass


@pytest.mark.parametrize("stop", ["shutdown", "eof"])
def test_program_ends_on_shutdown_or_end_of_input(program, stop):
    p, _, ctl = program
    if stop == "shutdown":
        ctl("shutdown")
    else:
        p.stdin.close()
    assert p.wait(timeout=10) == 0
