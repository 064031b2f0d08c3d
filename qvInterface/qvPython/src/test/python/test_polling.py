"""poll and pollEvent of qvDAQServer: argument limits, the data against
what the simulator sent, and other Python threads while a poll waits."""

import math
import threading
import time
import weakref

import numpy as np
import pytest

import qvPython
from conftest import newest_session
from qvsim import DEMOD, Msg
from qvsim.process import SimulatorProcess
from qvsim.protocol import HEADER_SIZE, RECORD_HEAD

DEMOD0 = "/dev8/demods/0/sample"


@pytest.fixture
def logging_sim():
    """A simulator that keeps the bytes of every streamed block it sent."""
    with SimulatorProcess("--log-stream-bytes") as sim:
        yield sim


def sent_samples(sim, path):
    out = []
    for e in sim.sent(type=Msg.DATA, path=path):
        raw = bytes.fromhex(e["raw"])
        vt, count, path_length = RECORD_HEAD.unpack_from(raw, HEADER_SIZE)
        start = HEADER_SIZE + RECORD_HEAD.size + path_length
        out.append(np.frombuffer(raw[start:], DEMOD, count))
    return np.concatenate(out)


@pytest.mark.parametrize("duration, timeout, text", [
    (36000.5, 10, "Illegal duration"), (-1, 10, "Illegal duration"), (-1e-9, 10, "Illegal duration"),
    (math.nan, 10, "Illegal duration"), (math.inf, 10, "Illegal duration"),
    (1, 100001, "Illegal timeout value"), (36000.5, 100001, "Illegal duration"),
    (0, 10, "Recording time must be positive.")])
def test_poll_limits(server, duration, timeout, text):
    server.subscribe(DEMOD0)
    with pytest.raises(RuntimeError) as e:
        server.poll(duration, timeout)
    assert str(e.value) == text
    # The refused poll leaves the server usable.
    assert len(server.poll(0.5, 10, flat=True)[DEMOD0]["timestamp"]) > 0


def test_poll_limits_themselves_pass(sim, server):
    # The longest poll allowed runs until the session ends under it.
    server.subscribe(DEMOD0)
    threading.Timer(0.3, sim.close_session).start()
    with pytest.raises(RuntimeError) as e:
        server.poll(36000, 100000)
    assert str(e.value) not in ("Illegal duration", "Illegal timeout value")


def test_timeout_beyond_32_bits_is_refused_not_cut(server):
    for timeout in (2 ** 32 + 5, np.uint64(2 ** 32 + 5), -1):
        with pytest.raises(OverflowError):
            server.poll(0.1, timeout)
    assert server.poll(0.01, np.uint32(5)) == {}


def test_flat_poll_returns_exactly_what_was_sent(logging_sim):
    server = qvPython.qvDAQServer(logging_sim.host, logging_sim.port, 6)
    server.subscribe(DEMOD0)
    data = server.poll(0.5, 100, flat=True)
    assert list(data) == [DEMOD0]
    got = data[DEMOD0]
    sent = sent_samples(logging_sim, DEMOD0)
    n = len(got["x"])
    assert 0 < n <= len(sent)
    fields = ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
    # Without the header flag: the sample fields in record order, then the chunk's flags.
    assert list(got) == fields + ["time"]
    assert list(got["time"]) == ["trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"]
    for field in fields:
        assert got[field].shape == (n,) and got[field].dtype == sent[field].dtype, field
        assert np.array_equal(got[field], sent[field][:n]), field


def test_a_poll_keeps_what_streams_while_it_waits_long_for_a_new_nodes_time_base(logging_sim):
    """Streamed data nobody polls for 10 s is dropped; a poll that waits that
    long for the time base of a node it creates is polling all the while."""
    logging_sim.inject(action="delay", path="/dev8/system/properties/timebase", delay=10.5)
    server = qvPython.qvDAQServer(logging_sim.host, logging_sim.port, 6)
    server.subscribe(DEMOD0)
    polls = [server.poll(0.5, 100, 0, True), server.poll(0.3, 100, 0, True)]
    got = np.concatenate([p[DEMOD0]["timestamp"] for p in polls if DEMOD0 in p])
    sent = sent_samples(logging_sim, DEMOD0)["timestamp"]
    assert got[-1] - got[0] > 10 * 60e6, "the samples span the 10 s after which unpolled data goes"
    start = np.flatnonzero(sent == got[0])[0]
    assert np.array_equal(got, sent[start:start + len(got)]), "every sample once and in order"


def test_nested_poll_and_poll_flags(sim, server):
    server.subscribe(["/dev8/demods/0/sample", "/dev8/demods/1/sample", "/dev8/auxins/0/sample"])
    data = server.poll(0.3, 50, qvPython.qvListEnum.all)
    assert sorted(data["dev8"]) == ["auxins", "demods"] and sorted(data["dev8"]["demods"]) == ["0", "1"]
    assert len(data["dev8"]["demods"]["1"]["sample"]["x"]) > 0
    assert len(data["dev8"]["auxins"]["0"]["sample"]["auxin0"]) > 0
    # FILL and DETECT: the hole of samples lost during the poll is filled.
    threading.Timer(0.3, lambda: sim.gap(path=DEMOD0, n=10)).start()
    filled = server.poll(1.0, 50, 0x09, True)[DEMOD0]
    assert set(np.diff(filled["timestamp"].astype(np.int64))) == {60000}    # 1000 samples/s at 60 MHz
    threading.Timer(0.3, lambda: sim.gap(path=DEMOD0, n=10)).start()
    holes = server.poll(1.0, 50, 0, True)[DEMOD0]
    assert set(np.diff(holes["timestamp"].astype(np.int64))) == {60000, 11 * 60000}


def test_poll_event(server):
    assert server.pollEvent(50) == []
    server.subscribe(DEMOD0)
    event = {}
    for _ in range(100):
        event = server.pollEvent(100)
        if event:
            break
    assert len(event["x"]) > 0 and len(event["timestamp"]) == len(event["x"])


def test_other_threads_run_while_a_poll_waits(server):
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)
    t = threading.Thread(target=ticker)
    t.start()
    try:
        start = time.monotonic()
        server.poll(0.5, 10)
        end = time.monotonic()
    finally:
        stop.set()
        t.join()
    # With the lock held throughout the ticker would stand still.
    assert len([x for x in ticks if start < x < end]) >= 10


def run_in_thread(fn):
    result = {}

    def body():
        try:
            result["value"] = fn()
        except BaseException as e:  # handed to the test
            result["error"] = e
    t = threading.Thread(target=body)
    t.start()
    return t, result


def test_other_threads_calls_wait_for_a_poll_under_way(server):
    server.subscribe(DEMOD0)
    started = time.monotonic()
    t, result = run_in_thread(lambda: server.poll(1.0, 10, 0, True))
    time.sleep(0.3)  # the poll has the server
    assert server.getDouble("/dev8/oscs/0/freq") == 100e3
    assert time.monotonic() - started >= 1.0
    t.join()
    assert "error" not in result and len(result["value"][DEMOD0]["x"]) > 0
    for call in (lambda: server.poll(0.1, 10), lambda: server.pollEvent(10), lambda: server.subscribe(DEMOD0)):
        call()
    assert server.getDouble("/dev8/oscs/0/freq") == 100e3


def test_a_server_dropped_during_a_poll_lives_until_the_poll_is_done(sim):
    server = qvPython.qvDAQServer(sim.host, sim.port, 6)
    server.subscribe(DEMOD0)
    sid = newest_session(sim)["id"]
    alive = weakref.ref(server)
    poll = server.poll
    t, result = run_in_thread(lambda: poll(0.5, 10, 0, True))
    del server
    t.join()
    assert "error" not in result and len(result["value"][DEMOD0]["x"]) > 0
    del poll
    assert alive() is None
    sim.wait_closed(session=sid)
