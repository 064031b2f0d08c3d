"""Injected faults: error replies, corrupt and unexpected answers, delays,
closes, stalls and raw writes in pieces."""

import socket
import struct

import pytest

from qvsim import Msg, RawClient, Simulator
from wire import header, record

RATE = "/dev8/demods/0/rate"


def sync(client):
    tag = client.request(Msg.SYNC)
    return client.recv_until(lambda b: b.tag == tag and b.type == Msg.SYNC_REPLY)


@pytest.mark.parametrize("params, payload", [
    ({"code": 0x8013}, struct.pack("<H", 0x8013)),
    ({"code": 0x9101, "text": "no"}, struct.pack("<HI", 0x9101, 2) + b"no"),
])
def test_error_reply_carries_the_injected_code(simulator, raw_client, params, payload):
    simulator.inject("error", msg_type=Msg.GET, path=RATE, **params)
    tag = raw_client.request(Msg.GET, RATE)
    (reply,) = raw_client.replies(tag)
    assert header(reply.raw) == (16, 12 + len(payload), tag)
    assert reply.body == payload
    # The rule fired once: the next get is answered normally.
    tag = raw_client.request(Msg.GET, RATE)
    assert raw_client.replies(tag)[0].type == Msg.GET_REPLY


@pytest.mark.parametrize("msg, params, command", [
    (Msg.SUBSCRIBE_ASYNC, {}, 4),
    (Msg.GET_AS_POLL_DATA_ASYNC, {}, 6),
    (Msg.GET_AS_POLL_DATA_ASYNC, {"command": 4}, 4),
])
def test_error_on_an_asynchronous_request_is_its_reply_records_result(simulator, raw_client, msg, params, command):
    simulator.inject("error", msg_type=msg, code=0x4003, **params)
    raw_client.request(msg, RATE, struct.pack("<I", 31), tag=0)
    b = raw_client.recv()
    vt, count, path, item = record(b)
    assert (b.type, b.tag, vt, path) == (15, 0, 50, RATE)
    assert struct.unpack("<QQHHI", item)[2:] == (command, 0x4003, 31)
    assert simulator.session().subscriptions == set()


def test_rule_fires_on_the_nth_match_for_the_given_times(simulator, raw_client):
    simulator.inject("error", msg_type=[Msg.SET_DOUBLE, Msg.SET_INTEGER], path="/dev8/demods/*/rate", nth=2,
                     times=2, code=0x8000)
    types = []
    for i in range(4):
        tag = raw_client.request(Msg.SET_DOUBLE, "/DEV8/DEMODS/%d/RATE" % i, struct.pack("<d", 10))
        types.append(raw_client.replies(tag)[0].type)
    assert types == [10, 16, 16, 10]
    assert simulator.fault_list()[0]["applied"] == 2


def test_delayed_error_arrives_after_later_answers(simulator, raw_client):
    simulator.inject("error", msg_type=Msg.GET, code=0x800D, delay=0.3)
    tag = raw_client.request(Msg.GET, RATE)
    blocks = sync(raw_client)
    assert all(b.tag != tag for b in blocks)
    (reply,) = raw_client.replies(tag)
    assert reply.type == 16


def test_delay_holds_the_normal_answer_back(simulator, raw_client):
    simulator.inject("delay", msg_type=Msg.GET, delay=0.3)
    tag = raw_client.request(Msg.GET, RATE)
    assert all(b.tag != tag for b in sync(raw_client))
    assert [b.type for b in raw_client.replies(tag, 2)] == [6, 15]


def test_dropped_request_is_never_answered(simulator, raw_client):
    simulator.inject("drop", msg_type=Msg.SUBSCRIBE)
    tag = raw_client.request(Msg.SUBSCRIBE, RATE)
    assert all(b.tag != tag for b in sync(raw_client))
    assert simulator.session().subscriptions == set()


def test_cancel_stops_a_delayed_get_nodes_answer(simulator, raw_client):
    simulator.inject("delay", msg_type=Msg.GET_NODES, delay=0.5)
    tag = raw_client.request(Msg.GET_NODES, RATE, struct.pack("<I", 0))
    raw_client.send(Msg.GET_NODES_CANCEL, struct.pack("<IH", 1, tag))
    cancel = simulator.wait_block(Msg.GET_NODES_CANCEL)
    assert cancel["fields"] == {"marker": 1, "cancel_tag": tag}
    raw_client.sock.settimeout(1.0)
    with pytest.raises(socket.timeout):
        raw_client.recv()


@pytest.mark.parametrize("action, params, check", [
    ("short", {"length": 2}, lambda raw, tag: raw == struct.pack("<HHIHH", 6, 0, 14, tag, 0) + b"\1\0"),
    ("bad_length", {"length": 13}, lambda raw, tag: header(raw[:12]) == (6, 13, tag)),
    ("reply_type", {"type": 23}, lambda raw, tag: raw == struct.pack("<HHIHH", 23, 0, 12, tag, 0)),
])
def test_corrupt_and_unexpected_answers(simulator, raw_client, action, params, check):
    simulator.inject(action, msg_type=Msg.GET, **params)
    tag = raw_client.request(Msg.GET, RATE)
    raw_client.sock.settimeout(2.0)
    data = b""
    while len(data) < 12 or (action != "bad_length" and len(data) < header(data[:12])[1]):
        data += raw_client.sock.recv(65536)
    assert check(data[:header(data[:12])[1]] if action != "bad_length" else data, tag)


def test_blocks_replace_the_answer(simulator, raw_client):
    simulator.inject("blocks", msg_type=Msg.SET_DOUBLE, blocks=[
        {"type": Msg.SET_REPLY, "payload": struct.pack("<I", 1)},
        {"type": Msg.DATA, "payload": struct.pack("<HIH", 32, 1, 1) + b"x" + bytes(16)},
    ])
    tag = raw_client.request(Msg.SET_DOUBLE, RATE, struct.pack("<d", 1))
    reply, data = raw_client.replies(tag, 2)
    assert struct.unpack("<I", reply.body)[0] == 1
    assert record(data)[:3] == (32, 1, "x")
    assert simulator.get_node(RATE) == 1000.0


@pytest.mark.parametrize("how", ["fin", "rst"])
def test_close_instead_of_an_answer(simulator, raw_client, how):
    simulator.inject("close", msg_type=Msg.GET, how=how)
    raw_client.request(Msg.GET, RATE)
    if how == "fin":
        assert raw_client.sock.recv(16) == b""
    else:
        with pytest.raises(ConnectionResetError):
            raw_client.sock.recv(16)
    simulator.wait_closed()
    assert simulator.session().close_how == how


def test_close_after_the_answer(simulator, raw_client):
    simulator.inject("close_after", msg_type=Msg.SYNC, how="fin")
    tag = raw_client.request(Msg.SYNC)
    assert raw_client.replies(tag)[0].type == Msg.SYNC_REPLY
    assert raw_client.sock.recv(16) == b""


@pytest.mark.parametrize("how", ["fin", "rst"])
def test_session_closed_by_the_test(simulator, raw_client, how):
    simulator.close_session(how=how)
    if how == "fin":
        assert raw_client.sock.recv(16) == b""
    else:
        with pytest.raises(ConnectionResetError):
            raw_client.sock.recv(16)


def test_stopped_reading_stalls_the_client_until_resumed():
    with Simulator(rcvbuf=1 << 16) as sim, RawClient(sim.port) as c:
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 16)
        c.handshake()
        sim.wait_session()
        sim.inject("stall", msg_type=Msg.SYNC)
        c.request(Msg.SYNC)
        sim.wait_block(Msg.SYNC)
        payload = struct.pack("<H", 4) + b"/x/y" + struct.pack("<I", 1 << 20) + bytes(1 << 20)
        block = struct.pack("<HHIHH", Msg.SET_BYTES, 0, 12 + len(payload), 9, 0) + payload
        c.sock.setblocking(False)
        sent = 0
        while True:
            try:
                sent += c.sock.send(block[sent:])
            except BlockingIOError:
                break
        assert sent < len(block)
        assert sim.session().rx.count == 2
        sim.resume_reading()
        c.sock.setblocking(True)
        c.sock.sendall(block[sent:])
        assert sim.wait_block(Msg.SET_BYTES)["fields"]["path"] == "/x/y"


def test_raw_send_writes_a_large_record_in_pieces(simulator, raw_client):
    item = bytes(range(256)) * (3 * 4096)
    payload = struct.pack("<HIH", 7, 1, 4) + b"/a/b" + item
    block = struct.pack("<HHIHH", Msg.DATA, 0, 12 + len(payload), 0, 0) + payload
    simulator.raw_send(block, pieces=[5, 7], piece_size=1 << 20, pause=0.01)
    got = raw_client.recv()
    assert got.raw == block
    entry = simulator.sent(msg_type=None)[-1]
    assert entry["fields"]["pieces"] == [5, 7, 1 << 20, 1 << 20, 1 << 20, len(block) - 12 - 3 * (1 << 20)]
    assert entry["raw"] == block


def test_raw_send_of_many_small_records_in_one_write(simulator, raw_client):
    blocks = [struct.pack("<HHIHH", Msg.DATA, 0, 12 + 8 + 2 + 8, 0, 0) + struct.pack("<HIH", 1, 1, 2) + b"/p"
              + struct.pack("<d", i) for i in range(1000)]
    simulator.raw_send(b"".join(blocks))
    got = [raw_client.recv().raw for _ in blocks]
    assert got == blocks
    assert simulator.sent()[-1]["fields"]["pieces"] == [len(b"".join(blocks))]


def test_raw_action_answers_with_given_bytes(simulator, raw_client):
    simulator.inject("raw", msg_type=Msg.UPDATE, data=b"\x12\x00\x00\x00\x0c\x00\x00\x00\x63\x00\x00\x00",
                     pieces=[5, 7])
    raw_client.request(Msg.UPDATE)
    assert raw_client.recv().raw == b"\x12\x00\x00\x00\x0c\x00\x00\x00\x63\x00\x00\x00"


def test_node_errors_inside_a_get_nodes_answer(simulator, raw_client):
    simulator.inject("node_error", msg_type=Msg.GET_NODES, node="/dev8/demods/0/order", code=0x4003)
    tag = raw_client.request(Msg.GET_NODES, "/dev8/demods/0", struct.pack("<I", 8))
    blocks = raw_client.recv_until(lambda b: b.type == Msg.GET_NODES_END)
    errors = [b for b in blocks if b.type == 16]
    assert len(errors) == 1 and errors[0].tag == tag
    assert errors[0].body == struct.pack("<HH", 0x4003, 20) + b"/dev8/demods/0/order"


def test_broken_framing_from_the_client_closes_the_session(simulator, raw_client):
    raw_client.sock.sendall(struct.pack("<HHIHH", Msg.GET, 0, 13, 1, 0) + b"x")
    assert raw_client.sock.recv(16) == b""
    assert "protocol_error" in simulator.received()[-1]["fields"]


def test_received_log_holds_decoded_fields_and_raw_bytes(simulator, raw_client):
    tag = raw_client.request(Msg.SET_DOUBLE, RATE, struct.pack("<d", 42.0))
    e = simulator.wait_block(Msg.SET_DOUBLE)
    assert (e["tag"], e["path"], e["fields"]["value"]) == (tag, RATE, 42.0)
    assert e["raw"] == struct.pack("<HHIHHH", 8, 0, 12 + 2 + len(RATE) + 8, tag, 0, len(RATE)) + RATE.encode() + \
        struct.pack("<d", 42.0)
    raw_client.replies(tag, 2)
    sent = simulator.wait_block(Msg.SET_REPLY, sent=True)
    assert (sent["tag"], sent["raw"]) == (tag, struct.pack("<HHIHHI", 10, 0, 16, tag, 0, 1))
