"""Module objects and the threads around them: the last holder releases its
module also after a module thread failed (and logs the failure), a list set
keeps the core server valid while another thread deletes the qvDAQServer,
and module calls wait while another thread's call uses the server."""

import gc
import threading
import time

import pytest

import qvPython
from conftest import ERROR, messages, new_module

REMOVED = "Main qvPython interface was removed. Calls to children are illegal."


def wait_until(condition, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "condition not met within %.0f s" % timeout
        time.sleep(0.01)


def test_the_last_holder_logs_a_stored_failure_and_releases_the_module(sim, server, log):
    module, session = new_module(sim, server)
    switches = qvPython._newestTestModule()
    switches.fail_step(True)
    wait_until(switches.thread_ended)
    del module
    gc.collect()
    assert any("run step failed" in m for m in messages(log, ERROR))
    assert not switches.alive()
    sim.wait_closed(session=session, timeout=5)
    # The failure was raised once; the server's next module works.
    assert new_module(sim, server)[0].getDouble("rate") == 10.0


def test_a_list_set_outlives_the_server_deleted_by_another_thread(sim):
    holder = [qvPython.qvDAQServer(sim.host, sim.port, 6)]
    module, _ = new_module(sim, holder[0])
    server_session = sim.sessions()[0]["id"]
    go = threading.Event()

    def delete_server():
        go.wait()
        time.sleep(0.05)    # lets the set start; it releases the lock only once all pairs are read
        holder.clear()
        gc.collect()

    deleter = threading.Thread(target=delete_server)
    deleter.start()
    go.set()
    try:
        module.set([("rate", 1.0 + i % 100) for i in range(200000)])
    except RuntimeError as error:
        assert str(error) == REMOVED
    deleter.join()
    with pytest.raises(RuntimeError, match="^%s$" % REMOVED):
        module.getDouble("rate")
    sim.wait_closed(session=server_session, timeout=15)


def test_module_calls_answer_while_another_thread_polls(sim, server):
    module, _ = new_module(sim, server)
    started = time.monotonic()
    polling = threading.Thread(target=server.poll, args=(1.0, 100, 0, True))
    polling.start()
    time.sleep(0.3)  # the poll has the server
    assert module.getDouble("rate") == 10.0
    # The module has a turn of its own: the poll is still under way.
    assert time.monotonic() - started < 0.9
    assert polling.is_alive()
    polling.join()
    assert module.getDouble("rate") == 10.0
