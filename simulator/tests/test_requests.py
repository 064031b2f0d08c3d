"""Requests and the blocks that answer them, checked from a raw socket."""

import json
import struct

import numpy as np
import pytest

from qvsim import Msg, RawClient
from wire import DEMOD, header, record, string


def get(client, path):
    tag = client.request(Msg.GET, path)
    (reply,) = client.replies(tag)
    return tag, reply


def sync(client):
    """Sends a sync and returns every block up to its answer."""
    tag = client.request(Msg.SYNC)
    return client.recv_until(lambda b: b.tag == tag and b.type == Msg.SYNC_REPLY)


def test_get_of_a_double_node_answers_count_and_timestamped_value(simulator, raw_client):
    simulator.set_node("/dev8/demods/0/rate", 1234.5)
    tag = raw_client.request(Msg.GET, "/dev8/demods/0/rate")
    reply, data = raw_client.replies(tag, 2)
    assert reply.raw == struct.pack("<HHIHHI", 6, 0, 16, tag, 0, 1)
    assert header(data.raw) == (15, 12 + 8 + 19 + 16, tag)
    vt, count, path, item = record(data)
    assert (vt, count, path) == (32, 1, "/dev8/demods/0/rate")
    ts, value = struct.unpack("<Qd", item)
    assert value == 1234.5
    assert ts == simulator.node("/dev8/demods/0/rate").timestamp


@pytest.mark.parametrize("kind, value, props, vt, item", [
    ("double", 2.5, {"timestamped": False}, 1, struct.pack("<d", 2.5)),
    ("integer", -7, {}, 33, struct.pack("<q", -7)),
    ("integer", -7, {"timestamped": False}, 2, struct.pack("<q", -7)),
    ("complex", 1 - 2j, {}, 34, struct.pack("<dd", 1, -2)),
    ("string", "ab\0cd", {}, 38, struct.pack("<I", 5) + b"ab\0cd"),
    ("string", b"xyz", {"timestamped": False}, 7, struct.pack("<I", 3) + b"xyz"),
])
def test_get_returns_each_value_kind_in_its_layout(simulator, raw_client, kind, value, props, vt, item):
    simulator.add_node("/dev8/test/node", kind, value, **props)
    tag = raw_client.request(Msg.GET, "/dev8/test/node")
    _, data = raw_client.replies(tag, 2)
    got_vt, count, _, got = record(data)
    assert (got_vt, count) == (vt, 1)
    timestamped = vt in (33, 34, 38)
    assert got[8:] == item if timestamped else got == item


@pytest.mark.parametrize("path, vt, size", [
    ("/dev8/demods/0/sample", 3, 64),
    ("/dev8/auxins/0/sample", 5, 24),
    ("/dev8/dios/0/input", 6, 16),
])
def test_get_of_a_streaming_node_returns_one_sample(raw_client, path, vt, size):
    tag = raw_client.request(Msg.GET, path)
    _, data = raw_client.replies(tag, 2)
    assert record(data)[:2] == (vt, 1)
    assert len(record(data)[3]) == size


def test_get_matches_case_insensitively_and_counts_every_match(raw_client):
    tag, reply = get(raw_client, "/DEV8/Demods/0/RATE")
    assert struct.unpack("<I", reply.body)[0] == 1
    tag, reply = get(raw_client, "/dev8/demods/*/rate")
    assert struct.unpack("<I", reply.body)[0] == 4
    paths = [record(b)[2] for b in raw_client.replies(tag, 4)]
    assert paths == ["/dev8/demods/%d/rate" % i for i in range(4)]
    tag, reply = get(raw_client, "/dev8/no/such/node")
    assert struct.unpack("<I", reply.body)[0] == 0
    assert all(b.tag != tag for b in sync(raw_client))


SET = [
    # request, node, value, reply record type, reply value, stored value
    (Msg.SET_DOUBLE, "/dev8/oscs/0/freq", struct.pack("<d", 1.5e6), 1, struct.pack("<d", 1.5e6), 1.5e6),
    (Msg.SYNC_SET_DOUBLE, "/dev8/oscs/0/freq", struct.pack("<d", 1e9), 1, struct.pack("<d", 50e6), 50e6),
    (Msg.SET_INTEGER, "/dev8/oscs/0/freq", struct.pack("<q", 7), 1, struct.pack("<d", 7.0), 7.0),
    (Msg.SET_DOUBLE, "/dev8/demods/0/order", struct.pack("<d", 2.5), 2, struct.pack("<q", 3), 3),
    (Msg.SYNC_SET_INTEGER, "/dev8/demods/0/order", struct.pack("<q", 99), 2, struct.pack("<q", 8), 8),
    (Msg.SET_BYTES, "/qv/raw/system/usageevent", struct.pack("<I", 5) + b"hello", 2, struct.pack("<q", 5),
     b"hello"),
    (Msg.SYNC_SET_BYTES, "/dev8/cpus/0/program", struct.pack("<I", 3) + b"\1\2\3", 2, struct.pack("<q", 3), 65535),
    (Msg.SET_DOUBLE, "/dev8/raw/impedance/calib/freqlimit2T/7/range", struct.pack("<d", 1e-9), 1,
     struct.pack("<d", 1e-9), 1e-9),
]


@pytest.mark.parametrize("msg, path, value, vt, reply_value, stored", SET)
def test_set_is_answered_with_count_and_the_value_as_set(simulator, raw_client, msg, path, value, vt,
                                                         reply_value, stored):
    tag = raw_client.request(msg, path, value)
    reply, data = raw_client.replies(tag, 2)
    assert reply.raw == struct.pack("<HHIHHI", 10, 0, 16, tag, 0, 1)
    got_vt, count, got_path, item = record(data)
    assert (got_vt, count, got_path.lower()) == (vt, 1, path.lower())
    assert item == reply_value
    assert simulator.get_node(path) == stored


def test_complex_set_answers_with_the_complex_value(simulator, raw_client):
    simulator.add_node("/dev8/test/z", "complex", 0j)
    tag = raw_client.request(Msg.SET_COMPLEX, "/dev8/test/z", struct.pack("<dd", 1.0, 2.0))
    _, data = raw_client.replies(tag, 2)
    vt, _, _, item = record(data)
    assert vt == 34 and item[8:] == struct.pack("<dd", 1.0, 2.0)
    assert simulator.get_node("/dev8/test/z") == 1 + 2j


@pytest.mark.parametrize("msg, path, value, code", [
    (Msg.SET_DOUBLE, "/dev8/test/z", struct.pack("<d", 1), 0x801C),
    (Msg.SET_INTEGER, "/dev8/test/z", struct.pack("<q", 1), 0x801C),
    (Msg.SET_COMPLEX, "/dev8/oscs/0/freq", struct.pack("<dd", 1, 1), 0x801C),
    (Msg.SET_DOUBLE, "/qv/about/revision", struct.pack("<d", 1), 0x8013),
    (Msg.SET_BYTES, "/dev8/oscs/0/freq", struct.pack("<I", 1) + b"x", 0x801C),
    (Msg.SET_DOUBLE, "/dev8/demods/0/sample", struct.pack("<d", 1), 0x8013),
    (Msg.SET_DOUBLE, "/dev8/system/impedance/freqlimit4T/0/freq", struct.pack("<d", 1), 0x8013),
])
def test_set_that_the_node_does_not_take_gets_an_error(simulator, raw_client, msg, path, value, code):
    simulator.add_node("/dev8/test/z", "complex", 0j)
    tag = raw_client.request(msg, path, value)
    (reply,) = raw_client.replies(tag)
    assert reply.raw == struct.pack("<HHIHHH", 16, 0, 14, tag, 0, code)


def test_set_of_an_unknown_path_answers_zero_records(raw_client):
    tag = raw_client.request(Msg.SET_DOUBLE, "/dev8/nothing", struct.pack("<d", 1))
    (reply,) = raw_client.replies(tag)
    assert struct.unpack("<I", reply.body)[0] == 0
    assert all(b.tag != tag for b in sync(raw_client))


def test_malformed_request_gets_an_error_with_its_tag(raw_client):
    tag = raw_client.request(Msg.SET_DOUBLE, "/dev8/oscs/0/freq", b"\0\0\0\0")
    (reply,) = raw_client.replies(tag)
    assert (reply.type, struct.unpack_from("<H", reply.body)[0]) == (16, 0x8000)


@pytest.mark.parametrize("path, flags, expected", [
    ("/dev8/demods/0", 0, ["ENABLE", "HARMONIC", "ORDER", "OSCSELECT", "PHASESHIFT", "RATE", "SAMPLE",
                           "SINC", "TIMECONSTANT"]),
    ("/dev8/demods/0/rate", 2, ["/DEV8/DEMODS/0/RATE"]),
    ("/dev8/demods/*/sample", 2, ["/DEV8/DEMODS/%d/SAMPLE" % i for i in range(4)]),
    ("/dev8/demods/0", 2 | 0x10, ["/DEV8/DEMODS/0/SAMPLE"]),
    ("/dev8/demods/0", 2 | 0x100000, ["/DEV8/DEMODS/0/%s" % n for n in
                                      ("ENABLE", "HARMONIC", "ORDER", "OSCSELECT", "PHASESHIFT", "RATE",
                                       "SINC", "TIMECONSTANT")]),
    ("/dev8/sigouts", 1 | 2, ["/DEV8/SIGOUTS/0", "/DEV8/SIGOUTS/0/AUTORANGE", "/DEV8/SIGOUTS/0/OFFSET",
                              "/DEV8/SIGOUTS/0/ON", "/DEV8/SIGOUTS/0/RANGE", "/DEV8/SIGOUTS/1",
                              "/DEV8/SIGOUTS/1/AUTORANGE", "/DEV8/SIGOUTS/1/OFFSET", "/DEV8/SIGOUTS/1/ON",
                              "/DEV8/SIGOUTS/1/RANGE"]),
    ("/dev8/sigouts", 7 | 0x40, ["/DEV8/SIGOUTS/0/AUTORANGE", "/DEV8/SIGOUTS/0/OFFSET", "/DEV8/SIGOUTS/0/ON",
                                 "/DEV8/SIGOUTS/0/RANGE"]),
    ("/QV/RAW/SYSTEM/USAGEEVENT", 7, ["/QV/RAW/SYSTEM/USAGEEVENT"]),
    ("", 0, ["DEV8", "QV"]),
    ("/dev8/nothing", 7, []),
])
def test_list_nodes(raw_client, path, flags, expected):
    reply = raw_client.list_nodes(path, flags)
    assert reply.type == Msg.LIST_NODES_REPLY
    assert reply.body.endswith(b"\0")
    assert reply.body[:-1].decode() == "".join(p + "\n" for p in expected)


def test_list_nodes_subscribed_only(raw_client):
    raw_client.replies(raw_client.request(Msg.SUBSCRIBE, "/dev8/demods/1/sample"))
    assert raw_client.list_nodes("/dev8", 7 | 0x20).body == b"/DEV8/DEMODS/1/SAMPLE\n\0"


def test_list_nodes_json_describes_leaves(raw_client):
    tag = raw_client.request(Msg.LIST_NODES_JSON, "/dev8/demods/0/enable", struct.pack("<I", 0))
    (reply,) = raw_client.replies(tag)
    text = reply.body
    assert text.endswith(b"\0")
    doc = json.loads(text[:-1])
    assert doc == {"/DEV8/DEMODS/0/ENABLE": {
        "Node": "/DEV8/DEMODS/0/ENABLE", "Description": "", "Properties": "Read, Write, Setting",
        "Type": "Integer (64 bit)", "Unit": "None", "Options": {"0": "Off", "1": "On"}}}


@pytest.mark.parametrize("msg, reply", [
    (Msg.UPDATE, Msg.UPDATE_REPLY),
    (Msg.SYNC, Msg.SYNC_REPLY),
])
def test_bare_replies_are_headers_without_body(raw_client, msg, reply):
    tag = raw_client.request(msg)
    (b,) = raw_client.replies(tag)
    assert b.raw == struct.pack("<HHIHH", reply, 0, 12, tag, 0)


def test_subscribe_and_unsubscribe_replies(raw_client):
    for msg, reply in ((Msg.SUBSCRIBE, 12), (Msg.UNSUBSCRIBE, 14)):
        tag = raw_client.request(msg, "/dev8/demods/0/rate")
        (b,) = raw_client.replies(tag)
        assert b.raw == struct.pack("<HHIHH", reply, 0, 12, tag, 0)
    tag = raw_client.request(Msg.SUBSCRIBE, "/dev8/nothing")
    (b,) = raw_client.replies(tag)
    assert struct.unpack_from("<H", b.body)[0] == 0x4003


@pytest.mark.parametrize("msg, path, command, result", [
    (Msg.SUBSCRIBE_ASYNC, "/dev8/demods/0/rate", 4, 0),
    (Msg.UNSUBSCRIBE_ASYNC, "/dev8/demods/0/rate", 5, 0),
    (Msg.SUBSCRIBE_ASYNC, "/dev8/nothing", 4, 0x4003),
])
def test_asynchronous_subscriptions_answer_with_an_async_reply_record(simulator, raw_client, msg, path, command,
                                                                      result):
    raw_client.request(msg, path, struct.pack("<I", 0xABCDEF01), tag=0)
    b = raw_client.recv()
    vt, count, rpath, item = record(b)
    assert (b.type, b.tag, vt, count, rpath) == (15, 0, 50, 1, path)
    assert struct.unpack("<QQHHI", item)[2:] == (command, result, 0xABCDEF01)
    subscribed = "/dev8/demods/0/rate" in simulator.session().subscriptions
    assert subscribed == (msg == Msg.SUBSCRIBE_ASYNC and result == 0)


def test_get_as_poll_data_streams_the_value_after_the_count(simulator, raw_client):
    tag = raw_client.request(Msg.GET_AS_POLL_DATA, "/dev8/demods/0/rate")
    reply = raw_client.recv()
    assert (reply.type, reply.tag, struct.unpack("<I", reply.body)[0]) == (6, tag, 1)
    data = raw_client.recv()
    assert (data.tag, record(data)[:3]) == (0, (32, 1, "/dev8/demods/0/rate"))
    raw_client.request(Msg.GET_AS_POLL_DATA_ASYNC, "/dev8/demods/0/rate", struct.pack("<I", 77), tag=0)
    value, reply = raw_client.recv(), raw_client.recv()
    assert record(value)[0] == 32
    assert struct.unpack("<QQHHI", record(reply)[3])[2:] == (6, 0, 77)


def test_transaction_applies_its_sets_at_the_end(simulator, raw_client):
    raw_client.send(Msg.TRANSACTION, b"\0", tag=0)
    raw_client.request(Msg.SET_DOUBLE, "/dev8/oscs/0/freq", struct.pack("<d", 3e6))
    _, value = raw_client.replies(raw_client.request(Msg.GET, "/dev8/oscs/0/freq"), 2)
    assert struct.unpack("<Qd", record(value)[3])[1] == 100e3
    end = raw_client.send(Msg.TRANSACTION, b"\1")
    blocks = raw_client.recv_until(lambda b: b.tag == end)
    assert [b.raw for b in blocks] == [struct.pack("<HHIHH", 51, 0, 12, end, 0)]
    assert simulator.get_node("/dev8/oscs/0/freq") == 3e6


def test_transaction_reports_a_refused_set_under_its_tag(simulator, raw_client):
    simulator.add_node("/dev8/test/z", "complex", 0j)
    raw_client.send(Msg.TRANSACTION, b"\0", tag=0)
    bad = raw_client.request(Msg.SET_DOUBLE, "/dev8/test/z", struct.pack("<d", 1))
    raw_client.request(Msg.SET_INTEGER, "/dev8/demods/0/order", struct.pack("<q", 2))
    end = raw_client.send(Msg.TRANSACTION, b"\1")
    blocks = raw_client.recv_until(lambda b: b.tag == end)
    assert [(b.type, b.tag) for b in blocks] == [(16, bad), (51, end)]
    assert simulator.get_node("/dev8/demods/0/order") == 2


def test_device_connect_and_disconnect(simulator, raw_client):
    simulator.add_device("dev9", connected=False)
    assert struct.unpack("<I", get(raw_client, "/dev9/demods/0/rate")[1].body)[0] == 0
    payload = string("dev9") + string("1GbE") + string("")
    (reply,) = raw_client.replies(raw_client.send(Msg.CONNECT_DEVICE, payload))
    assert reply.raw[:8] == struct.pack("<HHI", 23, 0, 12)
    assert struct.unpack("<I", get(raw_client, "/dev9/demods/0/rate")[1].body)[0] == 1
    assert simulator.get_node("/qv/devices/connected") == b"DEV8,DEV9"
    (reply,) = raw_client.replies(raw_client.send(Msg.DISCONNECT_DEVICE, string("DEV9")))
    assert reply.type == 25
    assert simulator.get_node("/qv/devices/connected") == b"DEV8"


@pytest.mark.parametrize("msg, payload, code", [
    (Msg.CONNECT_DEVICE, string("dev77") + string("") + string(""), 0x8014),
    (Msg.CONNECT_DEVICE, string("dev8") + string("PCIe") + string(""), 0x8016),
    (Msg.DISCONNECT_DEVICE, string("dev77"), 0x801B),
])
def test_device_errors(raw_client, msg, payload, code):
    (reply,) = raw_client.replies(raw_client.send(msg, payload))
    assert (reply.type, struct.unpack_from("<H", reply.body)[0]) == (16, code)


def test_get_nodes_answers_header_records_and_bare_end(simulator, raw_client):
    tag = raw_client.request(Msg.GET_NODES, "/dev8/demods/0,/dev8/oscs/0/freq", struct.pack("<I", 8))
    blocks = raw_client.recv_until(lambda b: b.type == Msg.GET_NODES_END)
    assert all(b.tag == tag for b in blocks)
    assert blocks[0].raw == struct.pack("<HHIHHI", 38, 0, 16, tag, 0, 9)
    paths = [record(b)[2] for b in blocks[1:-1]]
    assert paths == ["/dev8/demods/0/%s" % n for n in
                     ("enable", "harmonic", "order", "oscselect", "phaseshift", "rate", "sinc", "timeconstant")] + \
        ["/dev8/oscs/0/freq"]
    assert blocks[-1].raw == struct.pack("<HHIHH", 39, 0, 12, tag, 0)


def test_get_nodes_of_a_scope_node_returns_the_assembled_record(simulator, raw_client):
    raw_client.request(Msg.GET_NODES, "/dev8/scopes/0/wave", struct.pack("<I", 0))
    blocks = raw_client.recv_until(lambda b: b.type == Msg.GET_NODES_END)
    vt, count, _, item = record(blocks[1])
    assert (vt, count) == (35, 1)
    samplecount = struct.unpack_from("<I", item, 84)[0]
    assert samplecount == 2048 and len(item) == 88 + 2 * 2048
    assert item[83] == 4


def test_vector_write_is_acknowledged_per_block_and_stored(simulator, raw_client):
    values = np.arange(300, dtype="<f8")
    tag = raw_client.next_tag()
    for offset, count in ((0, 128), (128, 128), (256, 44)):
        payload = string("/dev8/awgs/0/waveform/waves/0") + struct.pack("<QQIB", 300, offset, count, 5) + \
            values[offset:offset + count].tobytes()
        raw_client.send(Msg.SET_VECTOR, payload, tag=tag)
    acks = raw_client.replies(tag, 3)
    assert [b.raw for b in acks] == [struct.pack("<HHIHH", 32, 0, 12, tag, 0)] * 3
    assert simulator.get_node("/dev8/awgs/0/waveform/waves/0") == (5, values.tobytes())


@pytest.mark.parametrize("blocks, codes", [
    ([(10, 0, 5), (10, 6, 4)], [None, 0x900B]),
    ([(10, 0, 11)], [0x9009]),
    ([(10, 0, 5), (12, 5, 5)], [None, 0x900E]),
])
def test_vector_write_checks_offsets_and_lengths(raw_client, blocks, codes):
    tag = raw_client.next_tag()
    for total, offset, count in blocks:
        payload = string("/dev8/awgs/0/waveform/waves/0") + struct.pack("<QQIB", total, offset, count, 0) + \
            bytes(count)
        raw_client.send(Msg.SET_VECTOR, payload, tag=tag)
    answers = raw_client.replies(tag, len(blocks))
    got = [None if b.type == 32 else struct.unpack_from("<H", b.body)[0] for b in answers]
    assert got == codes


def test_get_of_a_vector_node_returns_frames(simulator, raw_client):
    data = bytes(range(256)) * 40
    simulator.set_node("/dev8/awgs/0/waveform/waves/0", (0, data))
    tag = raw_client.request(Msg.GET, "/dev8/awgs/0/waveform/waves/0")
    frames = [record(b)[3] for b in raw_client.replies(tag, 4)[1:]]
    assert len(frames) == 3
    joined = b""
    for index, f in enumerate(frames):
        ts, length, blocks, idx, et, total, status, offset, _, extra, _ = struct.unpack_from("<QHIIIIIIIHH", f)
        assert (length, blocks, idx, et, total, status, extra) == (len(f) - 10, 3, index, 0, len(data), 0, 0)
        assert offset * 4 == len(joined)
        joined += f[42:]
    assert joined == data


CALIB_DATA = "/dev8/system/impedance/calib/user/data"


@pytest.mark.parametrize("serve, heads", [
    # (byte count, block offset) of each frame's header
    ({"frame_bytes": 1024}, [(2500, 0), (2500, 1024), (2500, 2048)]),
    ({"frame_bytes": 2048, "total": 1000}, [(1000, 0), (1000, 2048)]),
    ({"frame_bytes": 2048, "shift": 4096}, [(2500, 4096), (2500, 6144)]),
    ({"frame_bytes": 1024, "frames": [1, None]}, [(2500, 1024), (2500, 2048)]),
    ({"frames": [0, 0]}, []),
    ({"frame_bytes": 1024, "order": [2, 0]}, [(2500, 2048), (2500, 0)]),
])
def test_gets_send_a_vector_in_the_frames_the_test_sets(simulator, raw_client, serve, heads):
    data = bytes(range(250)) * 10
    simulator.set_node(CALIB_DATA, (0, data))
    simulator.serve_vector(CALIB_DATA, **serve)
    tag = raw_client.request(Msg.GET_AS_POLL_DATA, CALIB_DATA)
    (reply,) = raw_client.replies(tag)
    assert struct.unpack("<I", reply.body)[0] == 1
    got = []
    for _ in heads:
        frame = record(raw_client.recv())[3]
        _, _, _, _, et, total, _, offset, _, _, _ = struct.unpack_from("<QHIIIIIIIHH", frame)
        assert et == 0
        got.append((total, offset * 4))
    assert got == heads
    assert all(b.tag != 0 for b in sync(raw_client))


def test_impedance_blobs_are_stored_as_written_and_only_as_bytes(simulator, raw_client):
    blob = bytes(range(256)) * 5
    for kind in ("user", "internal"):
        path = "/dev8/raw/impedance/calib/%s/binarydata" % kind
        tag = raw_client.next_tag()
        for offset in range(0, len(blob), 1024):
            chunk = blob[offset:offset + 1024]
            raw_client.send(Msg.SET_VECTOR, string(path) + struct.pack("<QQIB", len(blob), offset, len(chunk), 0) +
                            chunk, tag=tag)
        assert [b.type for b in raw_client.replies(tag, 2)] == [32, 32]
        assert simulator.get_node(path) == (0, blob)
    tag = raw_client.next_tag()
    raw_client.send(Msg.SET_VECTOR, string("/dev8/raw/impedance/calib/user/binarydata") +
                    struct.pack("<QQIB", 1, 0, 1, 5) + bytes(8), tag=tag)
    (refused,) = raw_client.replies(tag)
    assert refused.type == Msg.ERROR
    assert simulator.get_node("/dev8/system/impedance/calib/user/valid") == 0


def test_sessions_subscribe_independently(simulator, raw_client):
    with RawClient(simulator.port) as other:
        other.handshake()
        raw_client.replies(raw_client.request(Msg.SUBSCRIBE, "/dev8/demods/0/rate"))
        simulator.set_node("/dev8/demods/0/rate", 500.0)
        b = raw_client.recv()
        assert (b.tag, record(b)[:3]) == (0, (32, 1, "/dev8/demods/0/rate"))
        assert all(b.tag != 0 for b in sync(other))


def test_demod_sample_get_decodes_with_the_record_layout(raw_client):
    _, data = raw_client.replies(raw_client.request(Msg.GET, "/dev8/demods/0/sample"), 2)
    s = np.frombuffer(record(data)[3], DEMOD)[0]
    assert s["frequency"] == 100e3
