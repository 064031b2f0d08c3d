"""The call after a vector upload that Ctrl-C ended waits for the bytes the
upload left on their way: that wait ends at Ctrl-C too, counts only the
time calls spend in it toward the transfer time-out, and once the server
answers again the connection works, every block having left once and
whole (the simulator refuses a block out of sequence)."""

import time

import numpy as np
import pytest

from test_interrupt import BOUND, FREQ1, interrupted, stalled

WAVE = "/dev8/awgs/0/waveform/waves/0"
# 8 MB: far more than the socket buffers take from a stopped server.
UPLOAD = np.arange(1_000_000, dtype=np.float64)
TIMEOUT_TEXT = "Timeout during TCP write. The send did not complete within 10000 ms; the session was closed."


def interrupted_upload(server):
    assert interrupted(lambda: server.setVector(WAVE, UPLOAD), 1.0) < BOUND


def test_the_call_after_an_interrupted_upload_ends_at_ctrl_c_and_works_once_the_server_answers(sim, server):
    server.setDouble(FREQ1, 999.0)
    server.sync()
    with stalled(sim):
        interrupted_upload(server)
        assert interrupted(lambda: server.getDouble(FREQ1), 1.0) < BOUND
        # Longer than the transfer time-out, with no call waiting.
        time.sleep(11)
    assert server.getDouble(FREQ1) == 999.0
    server.setVector(WAVE, np.ones(5000))
    server.setDouble(FREQ1, 998.0)
    assert server.getDouble(FREQ1) == 998.0


def test_a_server_that_leaves_the_wait_after_an_interrupted_upload_unanswered_ends_it_with_the_time_out(
        sim, server):
    with stalled(sim):
        interrupted_upload(server)
        started = time.monotonic()
        with pytest.raises(RuntimeError) as e:
            server.getDouble(FREQ1)
        waited = time.monotonic() - started
        with pytest.raises(RuntimeError) as again:
            server.getDouble(FREQ1)
    assert str(e.value) == TIMEOUT_TEXT
    assert str(again.value) == TIMEOUT_TEXT
    # The upload's own wait ended at the first pause: the time-out is the
    # next call's.
    assert waited > 8.0


def test_a_request_left_queued_by_an_interrupted_wait_leaves_later_and_its_error_reply_is_raised_by_none(
        sim, server):
    server.setDouble(FREQ1, 999.0)
    server.sync()
    with stalled(sim):
        interrupted_upload(server)
        # Queued behind the upload's blocks when Ctrl-C ends the wait; it
        # leaves with them once the server reads again.
        assert interrupted(lambda: server.getDouble("/dev8/no/such/node"), 0.5) < BOUND
    assert server.getDouble(FREQ1) == 999.0
    time.sleep(0.3)
    server.setDouble(FREQ1, 998.0)
    assert server.getDouble(FREQ1) == 998.0
