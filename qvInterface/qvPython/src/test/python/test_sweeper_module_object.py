"""The sweeper driven through its module object (SweeperModule): list sets,
the guards after clear and after the qvDAQServer is gone, progress, and the
module's data-server session living as long as the last holder."""

import gc

import numpy as np
import pytest

import qvPython

REMOVED = "Main qvPython interface was removed. Calls to children are illegal."


def new_sweeper(sim, server):
    count = len(sim.sessions())
    module = server.sweep()
    return module, sim.wait_session(count=count + 1)


def test_a_list_of_pairs_sets_start_and_stop(sim, server):
    module, _ = new_sweeper(sim, server)
    module.set([("start", 1e3), ("stop", 5e3), ("samplecount", 2**20 + 1)])
    assert module.getDouble("start") == 1e3 and module.getDouble("stop") == 5e3
    assert module.getInt("samplecount") == 100000    # clamped to its maximum
    with pytest.raises(RuntimeError, match="^Path and value must form a pair in the list.$"):
        module.set([("start", 2e3), ("stop",)])
    assert module.getDouble("start") == 1e3


def test_texts_and_refused_values(sim, server):
    module, _ = new_sweeper(sim, server)
    module.set("save/filename", "ab\0cd")
    assert module.getString("save/filename") == "ab"
    module.set([("save/filename", "\U0001F600")])
    assert module.getString("save/filename").encode() == b"\xf0\x9f\x98\x80"
    for value, error in [([1, 2], "^Illegal type$"),
                         (np.ones((2, 2)), r"^Illegal number of dimensions in array \(ndim != 1\)$"),
                         (np.arange(4.0)[::2], "^Numpy array must be contiguous in memory$")]:
        with pytest.raises(RuntimeError, match=error):
            module.set("start", value)


def test_progress_finished_and_clear(sim, server):
    module, session = new_sweeper(sim, server)
    progress = module.progress()
    assert isinstance(progress, np.ndarray) and progress.shape == (1,) and progress.dtype == np.float64
    assert isinstance(module.finished(), bool)
    module.clear()
    sim.wait_closed(session=session, timeout=10)
    with pytest.raises(RuntimeError, match="^Illegal handle.$"):
        module.execute()
    module.clear()


def test_calls_after_the_server_is_gone(sim):
    server = qvPython.qvDAQServer(sim.host, sim.port, 6)
    module, _ = new_sweeper(sim, server)
    del server
    gc.collect()
    with pytest.raises(RuntimeError, match="^%s$" % REMOVED):
        module.getInt("samplecount")
    with pytest.raises(RuntimeError, match="^Main qvPython interface was removed. Call to children are illegal.$"):
        module.set("gridnode", "oscs/0/freq")


def test_the_session_lives_as_long_as_the_last_holder(sim, server):
    module, session = new_sweeper(sim, server)
    other = module
    del module
    gc.collect()
    assert next(s["state"] for s in sim.sessions() if s["id"] == session) != "closed"
    del other
    sim.wait_closed(session=session, timeout=5)
