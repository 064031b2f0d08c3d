"""Ctrl-C during module calls that wait on a module thread held in its run
step: SIGINT from a timer thread ends the wait with KeyboardInterrupt
within 0.2 s, and once the thread runs again the module works."""

import os
import signal
import threading
import time

import pytest

import qvPython
from conftest import new_module

BOUND = 0.2


def interrupted(call, delay=1.0):
    """Runs `call` with SIGINT `delay` seconds into it; the seconds from the
    signal to the KeyboardInterrupt."""
    sent = []

    def send():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, send)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        latency = time.monotonic() - sent[0]
        timer.join()
        return latency
    try:
        timer.join()
    except KeyboardInterrupt:
        timer.join()
    pytest.fail("the call ended before the signal")


@pytest.fixture
def held(sim, server):
    """A test module whose thread is held in its run step."""
    module, _ = new_module(sim, server)
    switches = qvPython._newestTestModule()
    switches.block_step(True)
    # Until then a request would still be served by the step under way.
    deadline = time.monotonic() + 30
    while not switches.step_held():
        assert time.monotonic() < deadline, "the run step was not held"
        time.sleep(0.001)
    yield module, switches
    switches.block_step(False)


# A get after a set waits until the thread has applied the set.
@pytest.mark.parametrize("call", [
    lambda m: m.execute(),
    lambda m: (m.set("rate", 2.0), m.get("rate", True)),
    lambda m: (m.set("offset", 1.0), m.getDouble("offset")),
], ids=["execute", "get", "getDouble"])
def test_module_calls_waiting_on_a_held_thread_end_at_ctrl_c(held, call):
    module, switches = held
    assert interrupted(lambda: call(module)) < BOUND
    # A second Ctrl-C is a second KeyboardInterrupt.
    assert interrupted(lambda: call(module), 0.3) < BOUND
    switches.block_step(False)
    module.set("rate", 3.0)
    assert module.getDouble("rate") == 3.0
    module.execute()
    module.finish()
    assert module.finished()


def test_a_finished_loop_ends_at_ctrl_c(held):
    module, switches = held
    switches.block_step(False)
    module.execute()

    def loop():
        while not module.finished():
            pass

    assert interrupted(loop) < BOUND
    module.finish()
    assert module.finished()
