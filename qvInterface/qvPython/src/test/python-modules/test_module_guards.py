"""The guards of every module method: a cleared module object refuses all
but clear with "Illegal handle.", a module object whose qvDAQServer is gone
refuses everything, and the module lives as long as its last holder."""

import gc

import numpy as np
import pytest

import qvPython
from conftest import ERROR, messages, new_module, session_state

REMOVED = "Main qvPython interface was removed. Calls to children are illegal."
REMOVED_SET = "Main qvPython interface was removed. Call to children are illegal."

# Every method but clear, with arguments that would work on a live module.
CALLS = [("execute", ()), ("trigger", ()), ("finished", ()), ("finish", ()), ("progress", ()),
         ("read", ()), ("get", ("*",)), ("getInt", ("historylength",)), ("getDouble", ("rate",)),
         ("getString", ("save/filename",)), ("getStringUnicode", ("save/filename",)),
         ("set", ("rate", 2.0)), ("set", ("historylength", 3)), ("set", ([("rate", 2.0)],)),
         ("subscribe", ("/dev8/demods/0/sample",)), ("unsubscribe", ("*",)), ("save", ("file",)),
         ("help", ()), ("listNodes", ("*",)), ("listNodesJSON", ("*",))]


def call(module, name, args):
    return getattr(module, name)(*args)


def test_every_call_works_on_a_live_module(sim, server):
    module, _ = new_module(sim, server)
    for name, args in CALLS:
        call(module, name, args)


def test_after_clear_every_method_raises_illegal_handle_and_clear_does_nothing(sim, server):
    module, session = new_module(sim, server)
    assert module.clear() is None
    sim.wait_closed(session=session, timeout=10)
    for name, args in CALLS + [("set", ("save/filename", "x")), ("set", ("waveform", np.ones(2)))]:
        with pytest.raises(RuntimeError, match="^Illegal handle.$"):
            call(module, name, args)
    received = len(sim.received())
    assert module.clear() is None
    del module
    gc.collect()
    assert len(sim.received()) == received


def test_a_vector_that_does_not_convert_fails_before_the_handle_is_checked(sim, server):
    module, _ = new_module(sim, server)
    module.clear()
    with pytest.raises(RuntimeError, match="^Illegal type$"):
        module.set("waveform", [1.0, 2.0])


def test_after_the_server_is_gone_every_method_raises_removed(sim):
    server = qvPython.qvDAQServer(sim.host, sim.port, 6)
    module, session = new_module(sim, server)
    del server
    gc.collect()
    sim.wait_closed(session=session, timeout=15)
    for name, args in CALLS + [("clear", ())]:
        with pytest.raises(RuntimeError, match="^%s$" % REMOVED):
            call(module, name, args)
    for value in ["text", np.ones(2), [1.0]]:
        with pytest.raises(RuntimeError, match="^%s$" % REMOVED_SET):
            module.set("save/filename", value)
    # Dropping it contacts nothing and raises nothing.
    del module
    gc.collect()


def test_the_last_holder_releases_the_module(sim, server):
    module, session = new_module(sim, server)
    other = module
    del module
    gc.collect()
    assert session_state(sim, session) != "closed"
    assert other.getDouble("rate") == 10.0
    del other
    sim.wait_closed(session=session, timeout=5)


def test_a_factory_result_not_kept_releases_its_module_at_once(sim, server):
    count = len(sim.sessions())
    server.sweep()
    session = sim.wait_session(count=count + 1)
    sim.wait_closed(session=session, timeout=5)


def test_drop_after_clear_releases_nothing_more(sim, server, log):
    module, session = new_module(sim, server)
    module.clear()
    del module
    gc.collect()
    assert session_state(sim, session) == "closed"
    assert not messages(log, ERROR)
