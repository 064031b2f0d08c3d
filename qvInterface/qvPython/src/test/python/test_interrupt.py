"""Ctrl-C during calls that wait on the data server: SIGINT, sent to this
process from a timer thread, ends the wait with KeyboardInterrupt within
0.2 s, keeps what a poll had received, and leaves the connection usable;
a SIGINT handler that does not raise lets the wait run to its end."""

import contextlib
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess
from test_polling import DEMOD0, sent_samples

FREQ0 = "/dev8/oscs/0/freq"
FREQ1 = "/dev8/oscs/1/freq"
BOUND = 0.2


class Interrupter:
    """SIGINT to this process `delay` seconds from now, from a timer thread;
    `sent` is the time.monotonic() of the os.kill."""

    def __init__(self, delay):
        self.sent = None
        self._timer = threading.Timer(delay, self._send)

    def _send(self):
        self.sent = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    def __enter__(self):
        self._timer.start()
        return self

    def __exit__(self, *exc):
        try:
            self._timer.join()
        except KeyboardInterrupt:
            # The call ended before the signal, which came during the join.
            self._timer.join()

    def latency(self):
        return time.monotonic() - self.sent


def interrupted(call, delay=1.0):
    """Runs `call` with SIGINT `delay` seconds into it; the seconds from the
    signal to the KeyboardInterrupt."""
    with Interrupter(delay) as interrupter:
        try:
            call()
        except KeyboardInterrupt:
            return interrupter.latency()
    pytest.fail("the call ended before the signal")


def all_threads_stopped(pid):
    states = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, ProcessLookupError):
            # A thread that ended since the listing answers nothing.
            pass
    return all(state in ("T", "t") for state in states)


@contextlib.contextmanager
def stalled(sim):
    """The simulator process stopped (SIGSTOP) while the block runs."""
    os.kill(sim.pid, signal.SIGSTOP)
    try:
        # The signal stops the threads a little later: a request sent at
        # once could still be answered.
        while not all_threads_stopped(sim.pid):
            time.sleep(0.001)
        yield
    finally:
        os.kill(sim.pid, signal.SIGCONT)


def test_a_thread_ending_while_the_threads_are_read_counts_as_stopped(monkeypatch):
    child = subprocess.Popen(["sleep", "30"])
    try:
        os.kill(child.pid, signal.SIGSTOP)
        listdir = os.listdir
        # A task id no thread has: listed, then gone before its stat is read.
        monkeypatch.setattr(os, "listdir", lambda path: listdir(path) + ["999999999"])
        deadline = time.monotonic() + 5
        while not all_threads_stopped(child.pid):
            assert time.monotonic() < deadline
            time.sleep(0.001)
    finally:
        child.kill()
        child.wait()


@pytest.fixture
def logging_sim():
    with SimulatorProcess("--log-stream-bytes") as sim:
        yield sim


def test_an_interrupted_poll_hands_what_it_received_to_the_next_poll(logging_sim):
    server = qvPython.qvDAQServer(logging_sim.host, logging_sim.port, 6)
    server.subscribe(DEMOD0)
    started = time.monotonic()
    assert interrupted(lambda: server.poll(10, 100, 0, True)) < BOUND
    assert time.monotonic() - started < 2
    rest = server.poll(0.5, 100, 0, True)[DEMOD0]
    sent = sent_samples(logging_sim, DEMOD0)
    n = len(rest["timestamp"])
    # The stream from its first sample: nothing twice, nothing missing, and
    # the second before the interrupt among it (1000 samples/s).
    assert n > 1200
    for field in ("timestamp", "x", "y", "dio"):
        assert np.array_equal(rest[field], sent[field][:n]), field
    assert set(np.diff(rest["timestamp"].astype(np.int64))) == {60000}
    after = server.poll(0.2, 100, 0, True)[DEMOD0]["timestamp"][0]
    assert after == sent_samples(logging_sim, DEMOD0)["timestamp"][n]


@pytest.mark.parametrize("interrupted_call, next_call", [
    (lambda s: s.poll(10, 100, 0, True), lambda s: s.poll(0.5, 100, 0, True)[DEMOD0]),
    (lambda s: s.pollEvent(10000), lambda s: s.pollEvent(1000)),
    (lambda s: s.pollEvent(10000), lambda s: s.poll(0.5, 100, 0, True)[DEMOD0]),
    (lambda s: s.poll(10, 100, 0, True), lambda s: s.pollEvent(1000)),
], ids=["poll", "pollEvent", "pollEvent then poll", "poll then pollEvent"])
def test_an_interrupt_while_a_poll_asks_for_a_time_base_keeps_the_record_that_asked(
        logging_sim, interrupted_call, next_call):
    # The first record of a path waits in the poll for its device's time base.
    logging_sim.inject(action="delay", path="/dev8/system/properties/timebase", delay=1.5)
    server = qvPython.qvDAQServer(logging_sim.host, logging_sim.port, 6)
    server.subscribe(DEMOD0)
    assert interrupted(lambda: interrupted_call(server), 0.5) < BOUND
    rest = next_call(server)["timestamp"]
    sent = sent_samples(logging_sim, DEMOD0)["timestamp"]
    assert np.array_equal(rest, sent[:len(rest)]), "the stream from its first sample"


@pytest.mark.parametrize("call", [
    lambda s: s.pollEvent(10000),
    lambda s: s.getDouble(FREQ0),
    lambda s: s.getInt("/dev8/demods/0/enable"),
    lambda s: s.getString("/dev8/features/devtype"),
    lambda s: s.getSample(DEMOD0),
    lambda s: s.get(FREQ0, True),
    lambda s: s.setDouble(FREQ0, 5.0),
    lambda s: s.syncSetDouble(FREQ0, 5.0),
    lambda s: s.setVector("/dev8/awgs/0/waveform/waves/0", np.zeros(1000)),
    lambda s: s.sync(),
    lambda s: s.listNodes("/dev8/oscs", 0),
    lambda s: s.subscribe(FREQ0),
    lambda s: s.unsubscribe(DEMOD0),
    lambda s: s.getAsEvent(FREQ0),
    lambda s: s.sweep(),
], ids=["pollEvent", "getDouble", "getInt", "getString", "getSample", "get", "setDouble", "syncSetDouble",
        "setVector", "sync", "listNodes", "subscribe", "unsubscribe", "getAsEvent", "factory"])
def test_calls_waiting_on_a_stalled_server_end_at_ctrl_c(sim, server, call):
    server.setDouble(FREQ0, 1234.5)
    server.setDouble(FREQ1, 999.0)
    server.sync()
    with stalled(sim):
        assert interrupted(lambda: call(server)) < BOUND
        # A second Ctrl-C is a second KeyboardInterrupt, the session unharmed.
        assert interrupted(lambda: server.getDouble(FREQ1), 0.3) < BOUND
    # The late replies to the interrupted requests answer nothing now.
    assert server.getDouble(FREQ1) == 999.0
    assert server.getDouble(FREQ0) in (1234.5, 5.0)
    assert server.getInt("/dev8/demods/0/enable") in (0, 1)


def test_a_late_error_reply_of_an_interrupted_request_is_not_raised_by_a_later_one(sim, server):
    server.setDouble(FREQ1, 999.0)
    with stalled(sim):
        interrupted(lambda: server.getDouble("/dev8/no/such/node"), 0.3)
    time.sleep(0.3)
    assert server.getDouble(FREQ1) == 999.0
    server.setDouble(FREQ1, 998.0)
    assert server.getDouble(FREQ1) == 998.0


def test_after_an_interrupt_a_stalled_server_still_times_out(sim, server):
    with stalled(sim):
        interrupted(lambda: server.getDouble(FREQ0), 0.3)
        with pytest.raises(RuntimeError) as e:
            server.getDouble(FREQ1)
    assert "timed out" in str(e.value).lower() or "timeout" in str(e.value).lower()


def test_connecting_to_a_stalled_server_ends_at_ctrl_c(sim):
    with stalled(sim):
        assert interrupted(lambda: qvPython.qvDAQServer(sim.host, sim.port, 6)) < BOUND
    assert qvPython.qvDAQServer(sim.host, sim.port, 6).getDouble(FREQ0) > 0


def test_an_interrupted_call_leaves_the_server_to_other_threads(sim, server):
    with stalled(sim):
        interrupted(lambda: server.getDouble(FREQ0), 0.3)
    answers = []
    worker = threading.Thread(target=lambda: answers.append(server.getDouble(FREQ1)))
    worker.start()
    worker.join()
    assert len(answers) == 1


def test_node_calls_of_two_threads_take_turns_and_a_waiting_turn_ends_at_ctrl_c(sim, server):
    server.setDouble(FREQ1, 999.0)
    answers = []
    with stalled(sim):
        worker = threading.Thread(target=lambda: answers.append(server.getDouble(FREQ1)))
        worker.start()
        # This thread waits for the worker's call instead of being refused.
        assert interrupted(lambda: server.getDouble(FREQ0), 0.5) < BOUND
        assert worker.is_alive()
        threading.Timer(0.3, os.kill, (sim.pid, signal.SIGCONT)).start()
        assert server.getDouble(FREQ1) == 999.0
    worker.join()
    assert answers == [999.0]


def test_a_handler_that_does_not_raise_lets_the_wait_run_to_its_end(sim, server):
    calls = []
    previous = signal.signal(signal.SIGINT, lambda *_: calls.append(time.monotonic()))
    try:
        server.subscribe(DEMOD0)
        started = time.monotonic()
        with Interrupter(0.5) as interrupter:
            data = server.poll(1.5, 100, 0, True)
        assert time.monotonic() - started >= 1.5
        assert len(calls) == 1 and calls[0] - interrupter.sent < BOUND
        assert len(data[DEMOD0]["timestamp"]) > 1200
    finally:
        signal.signal(signal.SIGINT, previous)
