"""Module calls that wait for their module thread while that thread is held
inside a server request (the sweeper's echo held back 4 s): the read's
hand-over and the request slots of execute (with the sets before it),
subscribe, unsubscribe and finish wait without the interpreter lock, end at
Ctrl-C within 0.2 s, and leave the module working."""

import time

import pytest

from test_call_turns import held_back_read, hang_guard, sweeper  # noqa: F401
from test_interrupt import BOUND, interrupted
from stall_counter import STALL_BOUND, CounterLoop
from test_sweeper import DEMOD

MODULE_WAITS = {
    "read": lambda m: m.read(True),
    # A set is queued; the execute after it waits until the thread took it.
    "execute after a set": lambda m: (m.set("averaging/sample", 2), m.execute()),
    "subscribe": lambda m: m.subscribe("/dev3/demods/1/sample"),
    "unsubscribe": lambda m: m.unsubscribe("/dev3/demods/1/sample"),
    "finish": lambda m: m.finish(),
}


@pytest.mark.parametrize("name", list(MODULE_WAITS))
def test_a_module_call_waiting_for_its_busy_thread_ends_at_ctrl_c_and_stalls_no_thread(sim, sweeper, name):
    held_back_read(sim, sweeper)
    with CounterLoop() as counter:
        started = time.monotonic()
        assert interrupted(lambda: MODULE_WAITS[name](sweeper), 0.5) < BOUND
        assert time.monotonic() - started < 2
    assert counter.longest < STALL_BOUND
    sim.clear_faults()
    # The thread serves requests again: the results come, and finish ends the run.
    deadline = time.monotonic() + 30
    while DEMOD not in sweeper.read(True):
        assert time.monotonic() < deadline
    sweeper.finish()
    assert sweeper.finished()
