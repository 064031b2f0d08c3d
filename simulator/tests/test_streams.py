"""Streamed records of subscribed nodes, checked byte by byte against the
record layouts."""

import socket
import struct
import time

import numpy as np
import pytest

from qvsim import Msg, RawClient, Simulator
from qvsim.records import TRIGGER
from qvsim.squarewave import install_square_wave
from qvsim.triggerwords import install_trigger_words
from wire import DEMOD, record

TICKS = 60e6


def subscribe(client, path):
    (reply,) = client.replies(client.request(Msg.SUBSCRIBE, path))
    assert reply.type == Msg.SUBSCRIBE_REPLY


def streamed(client, path, samples, itemsize):
    """Element data of the streamed records of a path until `samples`
    samples have arrived."""
    data, n = b"", 0
    while n < samples:
        b = client.recv()
        if b.type != Msg.DATA or b.tag != 0:
            continue
        vt, count, rpath, item = record(b)
        if rpath == path:
            assert len(item) == count * itemsize
            data += item
            n += count
    return data


def expected_demod(ts, k):
    """The documented default signal: phi = 2 pi k / 1000."""
    a = np.zeros(len(k), DEMOD)
    phi = 2 * np.pi * k / 1000.0
    a["timestamp"] = ts
    a["x"], a["y"] = np.cos(phi), np.sin(phi)
    a["frequency"] = 100e3
    a["phase"] = np.mod(phi, 2 * np.pi)
    a["dio"] = k
    a["auxin0"], a["auxin1"] = 0.5 * np.sin(phi), 0.5 * np.cos(phi)
    return a


def test_subscribed_demodulator_streams_records_in_the_sample_layout(simulator, raw_client):
    # A device whose demodulator 0 answers no resonance sends the plain signal.
    simulator.add_device("dev2", resonance=None)
    simulator.stream_config("/dev2/demods/0/sample", rate=2000.0, start_ts=1000)
    subscribe(raw_client, "/dev2/demods/0/sample")
    data = streamed(raw_client, "/dev2/demods/0/sample", 200, 64)
    got = np.frombuffer(data, DEMOD)
    dt = int(TICKS / 2000)
    k = (got["timestamp"].astype(np.int64) - 1000) // dt
    assert np.all(np.diff(k) == 1)
    assert data == expected_demod(got["timestamp"], k).tobytes()


def test_record_path_start_timestamp_and_fields_follow_the_stream_settings(simulator, raw_client):
    simulator.stream_config("/dev8/demods/1/sample", start_ts=5, path_text="/DEV8/Demods/1/SAMPLE",
                            fields={"trigger": 3}, rate=1000.0)
    subscribe(raw_client, "/dev8/demods/1/sample")
    got = np.frombuffer(streamed(raw_client, "/DEV8/Demods/1/SAMPLE", 10, 64), DEMOD)
    assert (got["timestamp"] - 5) % 60000 == pytest.approx(0)
    assert np.all(got["trigger"] == 3)


def test_rate_and_enable_settings_steer_the_demodulator_stream(simulator, raw_client):
    subscribe(raw_client, "/dev8/demods/2/sample")
    tag = raw_client.request(Msg.SET_DOUBLE, "/dev8/demods/2/rate", struct.pack("<d", 3000.0))
    raw_client.replies(tag, 2)
    got = np.frombuffer(streamed(raw_client, "/dev8/demods/2/sample", 300, 64), DEMOD)
    assert np.diff(got["timestamp"].astype(np.int64))[-100:].tolist() == [20000] * 100
    simulator.set_node("/dev8/demods/2/enable", 0)
    assert simulator.node("/dev8/demods/2/sample").stream.config.enabled is False


def test_gap_leaves_out_samples_and_burst_adds_them(simulator, raw_client):
    path = "/dev8/demods/3/sample"
    simulator.stream_config(path, rate=100.0)
    subscribe(raw_client, path)
    first = np.frombuffer(streamed(raw_client, path, 1, 64), DEMOD)["timestamp"][-1]
    simulator.gap(path, 50)
    simulator.burst(path, 500)
    got = np.frombuffer(streamed(raw_client, path, 501, 64), DEMOD)["timestamp"].astype(np.int64)
    steps = np.diff(np.concatenate([[first], got])) // 600000
    assert steps.tolist().count(51) == 1
    assert set(steps.tolist()) == {1, 51}


@pytest.mark.parametrize("kind, path, vt, itemsize", [
    ("auxin", "/dev8/auxins/0/sample", 5, 24),
    ("dio", "/dev8/dios/0/input", 6, 16),
    ("counter", "/dev8/cnts/0/sample", 46, 16),
    ("impedance", "/dev8/imps/0/sample", 68, 80),
    ("double_stream", "/dev8/pids/0/stream/value", 32, 16),
    ("integer_stream", "/dev8/test/ints", 33, 16),
    ("complex_stream", "/dev8/test/cplx", 34, 24),
    ("trigger", "/dev8/test/trig", 47, 40),
])
def test_every_sample_kind_streams_with_its_value_type_and_item_size(simulator, raw_client, kind, path, vt,
                                                                      itemsize):
    if simulator.store.get(path) is None:
        simulator.add_node(path, kind, stream={"rate": 1000.0})
    simulator.stream_config(path, rate=1000.0)
    subscribe(raw_client, path)
    while True:
        b = raw_client.recv()
        if b.tag == 0 and record(b)[2] == path:
            break
    rvt, count, _, item = record(b)
    assert rvt == vt and len(item) == count * itemsize
    ts = np.frombuffer(item, np.dtype([("ts", "<u8"), ("rest", "V%d" % (itemsize - 8))]))["ts"]
    assert np.all(np.diff(ts.astype(np.int64)) == 60000)


@pytest.mark.parametrize("kind, value, vt, item", [
    ("double", 12345.0, 32, struct.pack("<d", 12345.0)),
    ("integer", -3, 33, struct.pack("<q", -3)),
    ("complex", 1 + 1j, 34, struct.pack("<dd", 1, 1)),
    ("string", "on", 38, struct.pack("<I", 2) + b"on"),
    ("vector", (0, b"abcd"), 67, None),
])
def test_subscribed_settings_stream_their_changes(simulator, raw_client, kind, value, vt, item):
    simulator.add_node("/dev8/test/setting", kind)
    subscribe(raw_client, "/dev8/test/setting")
    simulator.set_node("/dev8/test/setting", value)
    b = raw_client.recv()
    got_vt, count, path, got = record(b)
    assert (b.tag, got_vt, count, path) == (0, vt, 1, "/dev8/test/setting")
    assert struct.unpack_from("<Q", got)[0] == simulator.node("/dev8/test/setting").timestamp
    assert got[8:] == item if item is not None else got.endswith(b"abcd")


def test_echo_write_comes_back_as_untimed_integer(raw_client):
    subscribe(raw_client, "/dev8/status/echoread")
    raw_client.request(Msg.SET_INTEGER, "/dev8/status/echowrite", struct.pack("<q", 0xDEADBEEF))
    blocks = raw_client.recv_until(lambda b: b.tag == 0)
    vt, count, path, item = record(blocks[-1])
    assert (vt, count, path) == (2, 1, "/dev8/status/echoread")
    assert struct.unpack("<q", item)[0] == 0xDEADBEEF


def test_unsubscribe_stops_the_stream(simulator, raw_client):
    subscribe(raw_client, "/dev8/demods/0/sample")
    streamed(raw_client, "/dev8/demods/0/sample", 1, 64)
    tag = raw_client.request(Msg.UNSUBSCRIBE, "/dev8/demods/0/sample")
    raw_client.recv_until(lambda b: b.tag == tag)
    assert simulator.session().subscriptions == set()


def test_samples_are_lost_for_a_session_that_does_not_keep_up():
    with Simulator(backlog_limit=1 << 16, rcvbuf=1 << 16) as sim, RawClient(sim.port) as c:
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 16)
        c.handshake()
        sim.stream_config("/dev8/demods/0/sample", rate=200000.0)
        subscribe(c, "/dev8/demods/0/sample")
        for _ in range(200):
            if sim.session().dropped_samples:
                break
            time.sleep(0.05)
        assert sim.session().dropped_samples > 0
        ts = np.frombuffer(streamed(c, "/dev8/demods/0/sample", 200000, 64), DEMOD)["timestamp"].astype(np.int64)
        assert np.diff(ts).max() > 300


@pytest.mark.parametrize("repeat, expected", [(False, [0, 4, 4, 0, 0, 0, 0]), (True, [0, 4, 4, 0, 0, 4, 4])])
def test_trigger_words_play_from_the_next_sample_over_the_stream_before(simulator, raw_client, repeat,
                                                                         expected):
    path = "/dev8/triggers/streams/0/sample"
    simulator.add_node(path, "trigger", stream={"rate": 1000.0})
    install_trigger_words(simulator, path, [0, 4, 4, 0], repeat=repeat)
    subscribe(raw_client, path)
    got = np.frombuffer(streamed(raw_client, path, 7, 40), TRIGGER)
    assert got["trigger"][:7].tolist() == expected
    # The other fields are the stream's own.
    k = (got["timestamp"].astype(np.int64) - int(got["timestamp"][0])) // 60000
    assert got["sequenceindex"].tolist() == (k + int(got["sequenceindex"][0])).tolist()


def test_trigger_words_keep_a_square_wave_in_x(simulator, raw_client):
    path = "/dev8/demods/1/sample"
    install_square_wave(simulator, path, 4)
    install_trigger_words(simulator, path, [1 << 18, 2 << 18])
    subscribe(raw_client, path)
    got = np.frombuffer(streamed(raw_client, path, 8, 64), DEMOD)
    assert set(got["x"].tolist()) == {0.0, 1.0}
    assert got["trigger"][:2].tolist() == [1 << 18, 2 << 18] and set(got["trigger"][2:8]) == {2 << 18}
