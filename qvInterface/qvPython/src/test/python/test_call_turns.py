"""Calls of several threads on one qvDAQServer and its modules take turns:
a call that finds another thread's call under way waits for it, in the
order the calls came, and gets exactly its own answer; a poll keeps every
sample. A call of the same thread made while its own call waits (from a
SIGINT handler, or a module object that goes there) never hangs: it is
refused at once, or the module is cleared when the waiting call returns.
Waits sleep: a wait of 1 s costs its thread under 20 ms of CPU time."""

import faulthandler
import signal
import sys
import threading
import time

import numpy as np
import pytest

import qvPython
from test_interrupt import BOUND, FREQ0, FREQ1, Interrupter, interrupted, logging_sim, stalled  # noqa: F401
from test_polling import DEMOD0, sent_samples
from test_sweeper import DEMOD as SWEPT, chunks, start_slow_sweep

REENTERED = "The qvDAQServer object was called while a call of the same thread was waiting on it."
STEP = 60000  # timestamp ticks between two samples of DEMOD0


@pytest.fixture(autouse=True)
def hang_guard():
    """A hang ends the run with every thread's traceback."""
    faulthandler.dump_traceback_later(60, exit=True, file=sys.stderr)
    yield
    faulthandler.cancel_dump_traceback_later()


class Work:
    """The server, two modules and what the polls received, shared by the
    two threads of a pair."""

    def __init__(self, server):
        self.server = server
        self.first = server.sweep()
        self.second = server.sweep()
        self.timestamps = []
        server.setDouble(FREQ1, 999.0)
        server.subscribe(DEMOD0)
        server.sync()
        # Drops what was streamed before this point, so the polls below start anywhere.
        server.poll(0.05, 10, 0, True)


def poll(work):
    for _ in range(3):
        work.timestamps.append(work.server.poll(0.3, 100, 0, True)[DEMOD0]["timestamp"].astype(np.int64))


def get(work):
    for _ in range(40):
        assert work.server.getDouble(FREQ1) == 999.0


def set_(work):
    for i in range(40):
        work.server.setDouble(FREQ0, 2000.0 + i)
        assert work.server.getDouble(FREQ0) == 2000.0 + i


def read(work):
    work.first.set("start", 123.0)
    for _ in range(20):
        assert isinstance(work.first.read(True), dict)
        assert work.first.getDouble("start") == 123.0


def set_other(work):
    for i in range(40):
        work.second.set("start", 10.0 + i)
        assert work.second.getDouble("start") == 10.0 + i


def run_pair(server, first, second):
    work = Work(server)
    failures = []

    def body(side):
        try:
            side(work)
        except BaseException as e:  # handed to the test
            failures.append(e)

    threads = [threading.Thread(target=body, args=(side,)) for side in (first, second)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    return work


@pytest.mark.parametrize("first, second", [
    (poll, get), (poll, read), (read, set_other), (poll, poll), (get, set_),
], ids=["poll+get", "poll+module read", "module read+other module set", "two polls", "get+set"])
def test_calls_of_two_threads_take_turns_and_get_their_own_answers(server, first, second):
    work = run_pair(server, first, second)
    if work.timestamps:
        stamps = np.sort(np.concatenate(work.timestamps))
        # Every sample once, none missing between the first and the last.
        assert len(stamps) > 100
        assert set(np.diff(stamps)) == {STEP}
        after = server.poll(0.2, 100, 0, True)[DEMOD0]["timestamp"][0]
        assert after == stamps[-1] + STEP


def poll_2_s(server, other, sweeper):
    stamps = server.poll(2.0, 100, 0, True)[DEMOD0]["timestamp"].astype(np.int64)
    assert len(stamps) > 1200
    assert set(np.diff(stamps)) == {STEP}


def sets_on_other_module(server, other, sweeper):
    for i in range(40):
        other.set("start", 10.0 + i)
        assert other.getDouble("start") == 10.0 + i


def get_on_same_module(server, other, sweeper):
    assert sweeper.getDouble("start") == 950.0


# name: (the other call, whether it starts before the read, whether the two
# run side by side, the seconds the read is held back). The 40 sets and gets
# wait for the other module's run steps each, which a loaded machine
# stretches to seconds.
OVERLAPS = {
    "module read beside a poll": (poll_2_s, True, True, 1.0),
    "module read beside sets on another module": (sets_on_other_module, False, True, 3.0),
    "two calls on the same module": (get_on_same_module, False, False, 1.0),
}


@pytest.mark.parametrize("name", list(OVERLAPS))
def test_module_calls_run_beside_calls_of_other_turns_and_take_turns_on_their_module(sim, server, sweeper, name):
    side, side_first, side_by_side, delay = OVERLAPS[name]
    other = server.sweep()
    sweeper.set("start", 950.0)
    server.subscribe(DEMOD0)
    server.sync()
    server.poll(0.05, 10, 0, True)
    starts, ends, failures, answers = {}, {}, [], []

    def body(key, call):
        starts[key] = time.monotonic()
        try:
            call()
        except BaseException as e:  # handed to the test
            failures.append(e)
        ends[key] = time.monotonic()

    read = held_back_read(sim, sweeper, delay=delay)
    calls = [("side", lambda: side(server, other, sweeper)), ("read", lambda: answers.append(read()))]
    if not side_first:
        calls.reverse()
    threads = [threading.Thread(target=body, args=call) for call in calls]
    threads[0].start()
    time.sleep(0.2)
    threads[1].start()
    for t in threads:
        t.join()
    assert failures == []
    assert len(answers) == 1 and isinstance(answers[0], dict)
    if side_first:
        # The read waited only for its echo, not for the poll's end.
        assert ends["side"] - ends["read"] > 0.5
    elif side_by_side:
        assert ends["side"] < ends["read"]
    else:
        # The get came 0.2 s into the read's wait of 1 s and waited for it.
        assert ends["side"] - starts["side"] > 0.5
    sim.clear_faults()
    (wave,) = chunks(sweeper.read(flat=True))
    assert not np.isnan(wave["x"][0])
    sweeper.finish()


def test_waiting_calls_take_their_turns_in_the_order_they_came(sim, server):
    server.setDouble(FREQ1, 999.0)
    threads = []
    with stalled(sim):
        holder = threading.Thread(target=server.getDouble, args=(FREQ1,))
        holder.start()
        time.sleep(0.2)
        for value in (1.0, 2.0, 3.0):
            threads.append(threading.Thread(target=server.setDouble, args=(FREQ0, value)))
            threads[-1].start()
            time.sleep(0.1)
    for t in [holder] + threads:
        t.join()
    sets = [e["fields"]["value"] for e in sim.received(path=FREQ0) if "value" in e["fields"]]
    assert sets[-3:] == [1.0, 2.0, 3.0]
    assert server.getDouble(FREQ0) == 3.0


class Reentry:
    """A SIGINT handler that calls `call` and keeps its outcome, then ends
    the interrupted call with KeyboardInterrupt."""

    def __init__(self, call):
        self.call = call
        self.outcomes = []

    def __call__(self, *_):
        try:
            self.outcomes.append(("value", self.call()))
        except RuntimeError as e:
            self.outcomes.append(("error", str(e)))
        raise KeyboardInterrupt


@pytest.fixture
def sweeper(sim, server):
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=SWEPT, osc="/dev3/oscs/0/freq", center=1000.0, width=40.0, noise=0.05)
    module = server.sweep()
    yield module
    try:
        module.clear()
    except RuntimeError as e:
        assert str(e) == "Illegal handle."  # a disconnect of the server cleared it


def held_back_read(sim, sweeper, delay=4.0):
    """A sweeper read that waits: the loop's echo is held back for `delay`
    seconds."""
    start_slow_sweep(sim, sweeper)
    rule = sim.inject(action="delay", msg_type=26, delay=delay)
    deadline = time.monotonic() + 30
    while not next(f for f in sim.faults() if f["id"] == rule)["applied"]:
        assert time.monotonic() < deadline
        time.sleep(0.005)
    return lambda: sweeper.read(True)


WAITING_CALLS = {
    "get": lambda s, m: s.getDouble(FREQ0),
    "set": lambda s, m: s.setDouble(FREQ0, 5.0),
    "setVector": lambda s, m: s.setVector("/dev8/awgs/0/waveform/waves/0", np.zeros(1000)),
    "connect": lambda s, m: s.connect(),
    "poll": lambda s, m: s.poll(10, 100, 0, True),
    "module read": lambda s, m: m.read(True),
}


@pytest.mark.parametrize("name", list(WAITING_CALLS))
@pytest.mark.parametrize("inner", ["server get", "module get"])
def test_a_handler_calling_the_same_server_during_a_wait_is_refused_at_once(sim, server, sweeper, name, inner):
    server.setDouble(FREQ1, 999.0)
    server.subscribe(DEMOD0)
    sweeper.set("start", 950.0)
    call = WAITING_CALLS[name]
    if name == "connect":
        server.disconnect()  # connect() of a connected server returns at once
    if name == "module read":
        waits = held_back_read(sim, sweeper)
        stall = None
    else:
        waits = lambda: call(server, sweeper)  # noqa: E731
        stall = name != "poll"
    handler = Reentry((lambda: server.getDouble(FREQ1)) if inner == "server get" else
                      (lambda: sweeper.getDouble("start")))
    previous = signal.signal(signal.SIGINT, handler)
    try:
        if stall:
            with stalled(sim):
                assert interrupted(waits, 0.5) < BOUND
        else:
            assert interrupted(waits, 0.5) < BOUND
    finally:
        signal.signal(signal.SIGINT, previous)
    assert handler.outcomes == [("error", REENTERED)]
    # A second Ctrl-C still ends a wait, and the next call answers right.
    if stall:
        with stalled(sim):
            assert interrupted(lambda: call(server, sweeper), 0.3) < BOUND
    else:
        assert interrupted(waits, 0.3) < BOUND
    sim.clear_faults()
    if name == "connect":
        server.connect()
    assert server.getDouble(FREQ1) == 999.0
    if name == "connect":
        return  # the disconnect stopped the modules
    if name == "module read":
        # Once the echo comes, the read gets what the sweep has done.
        (wave,) = chunks(sweeper.read(flat=True))
        assert not np.isnan(wave["x"][0])
        sweeper.finish()
    else:
        assert sweeper.getDouble("start") == 950.0


@pytest.mark.parametrize("inner", ["server get", "module get", "module dropped"])
def test_a_handler_during_the_wait_for_a_turn_never_waits_for_itself(sim, server, inner):
    # The wait for the turn is a wait of this thread's call too: the
    # handler's call is refused, a module it drops goes once the wait ends.
    server.setDouble(FREQ1, 999.0)
    count = len(sim.sessions())
    modules = {"sweep": server.sweep()}
    session = sim.wait_session(count=count + 1)
    calls = {
        "server get": lambda: server.getDouble(FREQ1),
        "module get": lambda: modules["sweep"].getDouble("start"),
        "module dropped": lambda: modules.clear(),
    }
    handler = Reentry(calls[inner])
    previous = signal.signal(signal.SIGINT, handler)
    try:
        with stalled(sim):
            holder = threading.Thread(target=server.getDouble, args=(FREQ1,))
            holder.start()
            time.sleep(0.2)
            assert interrupted(lambda: server.getDouble(FREQ0), 0.3) < BOUND
    finally:
        signal.signal(signal.SIGINT, previous)
    holder.join()
    if inner == "module dropped":
        assert handler.outcomes == [("value", None)]
        sim.wait_closed(session=session, timeout=15)
    else:
        assert handler.outcomes == [("error", REENTERED)]
    # A second Ctrl-C still ends the wait for a turn, and the next call answers right.
    with stalled(sim):
        holder = threading.Thread(target=server.getDouble, args=(FREQ1,))
        holder.start()
        time.sleep(0.2)
        assert interrupted(lambda: server.getDouble(FREQ0), 0.3) < BOUND
    holder.join()
    assert server.getDouble(FREQ1) == 999.0


def test_a_refusal_the_handler_lets_through_ends_the_waiting_call(sim, server):
    server.setDouble(FREQ1, 999.0)
    previous = signal.signal(signal.SIGINT, lambda *_: server.getDouble(FREQ1))
    try:
        with stalled(sim):
            with Interrupter(0.3):
                with pytest.raises(RuntimeError) as e:
                    server.getDouble(FREQ0)
    finally:
        signal.signal(signal.SIGINT, previous)
    assert str(e.value) == REENTERED
    assert server.getDouble(FREQ1) == 999.0


@pytest.mark.parametrize("ends", ["with Ctrl-C", "with the refusal", "not"])
def test_a_handler_calling_the_server_while_a_poll_waits_for_a_time_base_leaves_the_record_that_asked(
        logging_sim, ends):
    # The first record of a path waits in the poll for its device's time base:
    # the handler's call is refused, and whether the handler ends the poll or
    # lets it run on, the stream comes from its first sample.
    logging_sim.inject(action="delay", path="/dev8/system/properties/timebase", delay=1.5)
    server = qvPython.qvDAQServer(logging_sim.host, logging_sim.port, 6)
    server.subscribe(DEMOD0)
    refusals = []

    def handler(*_):
        try:
            server.getDouble(FREQ1)
        except RuntimeError as e:
            refusals.append(str(e))
            if ends == "with the refusal":
                raise
        if ends == "with Ctrl-C":
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, handler)
    try:
        with Interrupter(0.5):
            if ends == "not":
                first = [server.poll(2.5, 100, 0, True)[DEMOD0]["timestamp"]]
            else:
                with pytest.raises(KeyboardInterrupt if ends == "with Ctrl-C" else RuntimeError) as e:
                    server.poll(10, 100, 0, True)
                first = []
    finally:
        signal.signal(signal.SIGINT, previous)
    assert refusals == [REENTERED]
    if ends == "with the refusal":
        assert str(e.value) == REENTERED
    got = np.concatenate(first + [server.poll(0.5, 100, 0, True)[DEMOD0]["timestamp"]])
    sent = sent_samples(logging_sim, DEMOD0)["timestamp"]
    assert np.array_equal(got, sent[:len(got)]), "the stream from its first sample"


def test_a_handler_during_an_execute_and_wait_loop_reaches_the_server(sim, server, sweeper):
    server.setDouble(FREQ1, 999.0)
    start_slow_sweep(sim, sweeper)
    handler = Reentry(lambda: server.getDouble(FREQ1))

    def loop():
        while not sweeper.finished():
            time.sleep(0.05)

    previous = signal.signal(signal.SIGINT, handler)
    try:
        assert interrupted(loop, 0.3) < BOUND
    finally:
        signal.signal(signal.SIGINT, previous)
    # Between two calls the handler's call runs; inside a wait of finished()
    # it is refused.
    assert handler.outcomes in ([("value", 999.0)], [("error", REENTERED)])
    assert interrupted(loop, 0.3) < BOUND
    sweeper.finish()
    assert sweeper.finished()
    assert server.getDouble(FREQ1) == 999.0


def session_open(sim, session):
    return any(s["id"] == session and s["state"] != "closed" for s in sim.sessions())


def test_a_module_dropped_by_a_handler_during_a_poll_is_cleared_once_the_poll_returns(sim, server):
    count = len(sim.sessions())
    modules = {"sweep": server.sweep()}
    session = sim.wait_session(count=count + 1)
    server.subscribe(DEMOD0)
    spent = []

    def drop(*_):
        started = time.monotonic()
        modules.clear()
        spent.append(time.monotonic() - started)

    previous = signal.signal(signal.SIGINT, drop)
    try:
        with Interrupter(0.5):
            data = server.poll(1.5, 100, 0, True)
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(spent) == 1 and spent[0] < 0.1
    assert len(data[DEMOD0]["timestamp"]) > 1200
    sim.wait_closed(session=session, timeout=15)
    # A second Ctrl-C still ends a poll, and the server answers.
    assert interrupted(lambda: server.poll(10, 100, 0, True), 0.3) < BOUND
    server.setDouble(FREQ1, 999.0)
    assert server.getDouble(FREQ1) == 999.0


def test_a_module_dropped_by_another_thread_during_a_poll_goes_without_waiting(sim, server):
    count = len(sim.sessions())
    modules = [server.sweep()]
    session = sim.wait_session(count=count + 1)
    server.subscribe(DEMOD0)
    spent = []

    def drop():
        time.sleep(0.3)
        started = time.monotonic()
        modules.clear()
        spent.append(time.monotonic() - started)
        assert session_open(sim, session)

    dropper = threading.Thread(target=drop)
    dropper.start()
    server.poll(1.0, 100, 0, True)
    dropper.join()
    assert len(spent) == 1 and spent[0] < 0.1
    sim.wait_closed(session=session, timeout=15)


def cpu_of_interrupted(call, delay):
    started = time.thread_time()
    assert interrupted(call, delay) < BOUND
    return time.thread_time() - started


def test_a_module_read_waiting_1_s_sleeps(sim, sweeper):
    read = held_back_read(sim, sweeper)
    assert cpu_of_interrupted(read, 1.0) < 0.02
    sim.clear_faults()
    (wave,) = chunks(sweeper.read(flat=True))
    assert not np.isnan(wave["x"][0])
    sweeper.finish()


def test_a_get_waiting_1_s_on_a_stopped_server_sleeps(sim, server):
    server.setDouble(FREQ1, 999.0)
    with stalled(sim):
        assert cpu_of_interrupted(lambda: server.getDouble(FREQ0), 1.0) < 0.02
    assert server.getDouble(FREQ1) == 999.0


def test_a_get_waiting_its_turn_1_s_sleeps(sim, server):
    with stalled(sim):
        holder = threading.Thread(target=server.getDouble, args=(FREQ1,))
        holder.start()
        time.sleep(0.1)
        assert cpu_of_interrupted(lambda: server.getDouble(FREQ0), 1.0) < 0.02
    holder.join()


def test_an_interrupted_get_cancels_the_answer_the_server_holds_back(sim, server):
    server.setDouble(FREQ1, 999.0)
    sim.inject(action="delay", msg_type=37, delay=1.5)
    assert interrupted(lambda: server.get(FREQ0, True), 0.3) < BOUND
    deadline = time.monotonic() + 5
    while not sim.received(type=40):
        assert time.monotonic() < deadline, "no cancel sent"
        time.sleep(0.01)
    time.sleep(1.5)
    # The held-back answer was dropped, not sent late.
    assert not [e for e in sim.sent(type=38)]
    sim.clear_faults()
    assert server.get(FREQ1, True)[FREQ1]["value"][0] == 999.0
