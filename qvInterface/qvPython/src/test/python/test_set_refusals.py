"""Values no set takes, as a user meets them: the TypeError names the path,
the value's type and what the call takes; an int beyond 64 bits raises
OverflowError with the path wherever ints are set. A refused call changes
nothing: the settings read back as before, and the simulator received no
set."""

import numpy as np
import pytest

from qvsim import Msg

FREQ = "/dev8/oscs/0/freq"
ORDER = "/dev8/demods/0/order"
SET_TYPES = {Msg.SET_DOUBLE, Msg.SET_INTEGER, Msg.SET_BYTES, Msg.SET_COMPLEX, Msg.SET_VECTOR}

TAKES = "set takes an int, float, complex, str or a one-dimensional numpy array"
LIST_TAKES = ("set takes a list of (path, value) pairs, each value an int, float, complex, str or a"
              " one-dimensional numpy array")
UNSIGNED = "; pass int(value) for an unsigned numpy integer."
PAIRS = "set takes a list of (path, value) pairs"
BEYOND = "to an int beyond 64 bits: ints from -2**63 to 2**64 - 1 are taken."


def refused(path, type_name, takes, end="."):
    return "Cannot set '%s' to a value of type '%s': %s%s" % (path, type_name, takes, end)


@pytest.fixture
def sweeper(server):
    module = server.sweep()
    module.set([("start", 1e3), ("stop", 5e3), ("samplecount", 7)])
    yield module
    module.clear()


def settings(module):
    return module.getDouble("start"), module.getDouble("stop"), module.getInt("samplecount")


@pytest.mark.parametrize("args, error, text", [
    (("start", np.uint64(5)), TypeError, refused("start", "numpy.uint64", TAKES, UNSIGNED)),
    (("start", np.uint8(5)), TypeError, refused("start", "numpy.uint8", TAKES, UNSIGNED)),
    (("start", np.array(5, np.uint32)), TypeError, refused("start", "numpy.ndarray", TAKES, UNSIGNED)),
    (("start", None), TypeError, refused("start", "NoneType", TAKES)),
    (("start", np.bool_(True)), TypeError, refused("start", "numpy.bool_", TAKES)),
    (("samplecount", 2 ** 70), OverflowError, "Cannot set 'samplecount' " + BEYOND),
    (("samplecount", 2 ** 64), OverflowError, "Cannot set 'samplecount' " + BEYOND),
    (("samplecount", -2 ** 63 - 1), OverflowError, "Cannot set 'samplecount' " + BEYOND),
    (([("start", np.uint64(5))],), TypeError, refused("start", "numpy.uint64", LIST_TAKES, UNSIGNED)),
    (([("start", 2e3), ("stop", None)],), TypeError, refused("stop", "NoneType", LIST_TAKES)),
    (([("start", 2e3), ("samplecount", 2 ** 64)],), OverflowError, "Cannot set 'samplecount' " + BEYOND),
    (([("start", 2e3), ("samplecount", -2 ** 100)],), OverflowError, "Cannot set 'samplecount' " + BEYOND),
    ((None,), TypeError, PAIRS + ", not an object of type 'NoneType'."),
    (({"start": 2e3},), TypeError, PAIRS + ", not an object of type 'dict'."),
    (([("start", 2e3), {"path": "stop", "value": 1.0}],), TypeError,
     PAIRS + "; item 1 is an object of type 'dict'."),
    (([("start", 2e3), 4e3],), TypeError, PAIRS + "; item 1 is an object of type 'float'."),
    (([(None, 1.0)],), TypeError,
     PAIRS + ", each path a str, bytes or a sequence of str; the path of item 0 is an object of type 'NoneType'."),
    (([(["sto", 7], 1.0)],), TypeError,
     PAIRS + ", each path a str, bytes or a sequence of str; the path of item 0 is an object of type 'list'."),
], ids=repr)
def test_module_set_refuses_and_changes_nothing(sweeper, args, error, text):
    with pytest.raises(error) as raised:
        sweeper.set(*args)
    assert str(raised.value) == text
    assert settings(sweeper) == (1e3, 5e3, 7)


def test_what_module_set_takes_still_converts(sweeper):
    # The edges of 64 bits are taken; int() makes an unsigned scalar fit.
    for value in (2 ** 64 - 1, 2 ** 63 - 1, -2 ** 63):
        sweeper.set("samplecount", value)
    sweeper.set([("samplecount", int(np.uint64(9))), ("start", np.float32(1.5)), ("stop", np.int16(3000))])
    assert settings(sweeper) == (1.5, 3000.0, 9)
    sweeper.set("samplecount", np.int32(11))
    assert sweeper.getInt("samplecount") == 11


def sets_received(sim):
    """The sets received, less the usage event of the connection."""
    return [e for e in sim.received() if e["type"] in SET_TYPES and not (e["path"] or "").upper().startswith("/QV/")]


@pytest.mark.parametrize("method, args, error, text", [
    ("set", [(FREQ, np.uint64(5))], TypeError, refused(FREQ, "numpy.uint64", LIST_TAKES, UNSIGNED)),
    ("set", [(FREQ, 2.0), (ORDER, np.uint64(5))], TypeError, refused(ORDER, "numpy.uint64", LIST_TAKES, UNSIGNED)),
    ("set", [(FREQ, 2.0), (ORDER, None)], TypeError, refused(ORDER, "NoneType", LIST_TAKES)),
    ("setDeprecated", [(FREQ, 2.0), (ORDER, None)], TypeError, refused(ORDER, "NoneType", LIST_TAKES)),
    ("set", [(ORDER, 2 ** 64)], OverflowError, "Cannot set '%s' %s" % (ORDER, BEYOND)),
    ("set", [(FREQ, 2.0), (ORDER, 2 ** 100)], OverflowError, "Cannot set '%s' %s" % (ORDER, BEYOND)),
    ("set", None, TypeError, PAIRS + ", not an object of type 'NoneType'."),
    ("set", {FREQ: 2.0}, TypeError, PAIRS + ", not an object of type 'dict'."),
    ("set", {FREQ: 2.0, ORDER: 3}, TypeError, PAIRS + ", not an object of type 'dict'."),
    ("set", [{"path": FREQ, "value": 2.0}], TypeError, PAIRS + "; item 0 is an object of type 'dict'."),
    ("set", [(FREQ, 2.0), None], TypeError, PAIRS + "; item 1 is an object of type 'NoneType'."),
    ("set", [(None, 1.0)], TypeError,
     PAIRS + ", each path a str or a sequence of str; the path of item 0 is an object of type 'NoneType'."),
    ("set", [(FREQ, 2.0), (b"/dev8/demods/0/order", 1.0)], TypeError,
     PAIRS + ", each path a str or a sequence of str; the path of item 1 is an object of type 'bytes'."),
    ("setVector", (FREQ, None), TypeError,
     refused(FREQ, "NoneType", "setVector takes a one-dimensional numpy array or a str")),
    ("setVector", (FREQ, np.uint64(5)), TypeError,
     refused(FREQ, "numpy.uint64", "setVector takes a one-dimensional numpy array or a str")),
    ("subscribe", None, TypeError,
     "subscribe takes a path (str) or a sequence of paths, not an object of type 'NoneType'."),
    ("unsubscribe", 5, TypeError, "unsubscribe takes a path (str) or a sequence of paths, not an object of type 'int'."),
], ids=repr)
def test_server_calls_refuse_and_send_nothing(sim, server, method, args, error, text):
    before = server.getDouble(FREQ), server.getInt(ORDER)
    call = getattr(server, method)
    with pytest.raises(error) as raised:
        call(*args) if method == "setVector" else call(args)
    assert str(raised.value) == text
    assert sets_received(sim) == [] and sim.sessions()[-1]["subscriptions"] == []
    assert (server.getDouble(FREQ), server.getInt(ORDER)) == before
