"""set() and setDeprecated() of qvDAQServer with lists of (path, value)
pairs: the blocks the simulator receives (transaction begin, the sets in
list order, end), the value kinds, and the refusals that leave nothing
sent."""

import numpy as np
import pytest

from conftest import last_value
from qvsim import Msg

FREQ = "/dev8/oscs/0/freq"
ORDER = "/dev8/demods/0/order"
TEXT = "/dev8/test/text"
COMPLEX = "/dev8/test/complex"
WAVE = "/dev8/awgs/0/waveform/waves/0"
READONLY = "/dev8/system/properties/timebase"
SET_TYPES = {Msg.SET_DOUBLE, Msg.SET_INTEGER, Msg.SET_BYTES, Msg.SET_COMPLEX, Msg.SET_VECTOR}
BEGIN, END = 0, 1


@pytest.fixture
def sim(simulator_process):
    simulator_process.add_node(path=TEXT, kind="string")
    simulator_process.add_node(path=COMPLEX, kind="complex")
    return simulator_process


def traffic(sim, since=0):
    """The transaction actions and sets received after entry `since`."""
    out = []
    for e in sim.received()[since:]:
        if (e["path"] or "").upper().startswith("/QV/"):
            continue    # the usage event of the connection
        if e["type"] == Msg.TRANSACTION:
            out.append(("begin", "end")[e["fields"]["action"]])
        elif e["type"] in SET_TYPES:
            out.append((Msg(e["type"]).name, e["path"]))
    return out


def test_pairs_are_set_in_one_transaction_in_list_order(sim, server):
    server.set([(ORDER, 1), (FREQ, 2.5)])
    assert traffic(sim) == ["begin", ("SET_DOUBLE", ORDER), ("SET_DOUBLE", FREQ), "end"]
    assert sim.get_node(path=ORDER) == 1 and sim.get_node(path=FREQ) == 2.5
    # A tuple of pairs is a list of pairs; a path may come in parts.
    since = len(sim.received())
    server.set(((["/dev8/oscs/", "0/freq"], 3e6), (ORDER, 4)))
    assert traffic(sim, since) == ["begin", ("SET_DOUBLE", FREQ), ("SET_DOUBLE", ORDER), "end"]
    assert sim.get_node(path=FREQ) == 3e6


def test_value_kinds(sim, server):
    wave = np.linspace(-1, 1, 7)
    server.set([(FREQ, 5), (COMPLEX, 1 - 2j), (TEXT, "µs\0cut"), (WAVE, wave),
                (ORDER, np.int64(3)), ("/dev8/sigouts/0/on", True)])
    assert traffic(sim)[1:-1] == [("SET_DOUBLE", FREQ), ("SET_COMPLEX", COMPLEX), ("SET_BYTES", TEXT),
                                  ("SET_VECTOR", WAVE), ("SET_DOUBLE", ORDER),
                                  ("SET_DOUBLE", "/dev8/sigouts/0/on")]
    assert last_value(sim, FREQ) == 5.0 and isinstance(last_value(sim, FREQ), float)
    assert sim.get_node(path=COMPLEX) == [1.0, -2.0]
    assert last_value(sim, TEXT) == "µs".encode()
    assert sim.received(type=Msg.SET_VECTOR, path=WAVE)[0]["fields"]["elem_type"] == 5
    assert sim.get_node(path=WAVE) == {"elem_type": 5, "hex": wave.tobytes().hex()}


def test_vector_data_is_copied_before_the_lock_is_released(sim, server):
    wave = np.arange(1000, dtype=np.uint16)
    items = [(WAVE, wave), (FREQ, 1.0)]
    server.set(items)
    wave[:] = 0
    assert sim.get_node(path=WAVE)["hex"] == np.arange(1000, dtype=np.uint16).tobytes().hex()


@pytest.mark.parametrize("items", [[], [(FREQ, 2.0)], [("/dev8/system/shutdown", 0)]])
def test_no_transaction_for_fewer_than_two_pairs(sim, server, items):
    server.set(items)
    assert traffic(sim) == [("SET_DOUBLE", path) for path, _ in items]


@pytest.mark.parametrize("reset", ["/dev8/system/shutdown", "/dev8/system/shutdown ", "/DEV8/SYSTEM/SHUTDOWN/", " dev8/System/Shutdown ",
                                   "/dev8/raw/system/restart", ["/dev8", "/system/shutdown"]])
def test_device_reset_nodes_are_refused_inside_a_transaction(sim, server, reset):
    items = [(FREQ, 1.0), (reset, 1)]
    with pytest.raises(ValueError) as raised:
        server.set(items)
    assert str(raised.value) == "Nodes that trigger a device reset may not be set within a transaction. "
    assert traffic(sim) == []
    server.setDeprecated(items)
    assert [t for t in traffic(sim) if t in ("begin", "end")] == []
    assert [t[0] for t in traffic(sim)] == ["SET_DOUBLE", "SET_DOUBLE"]


@pytest.mark.parametrize("path", ["/dev8/system/shutdowns", "/system/shutdown", "/dev8/sub/system/shutdown"])
def test_only_the_reset_nodes_below_the_first_component_are_refused(sim, server, path):
    sim.add_node(path=path, kind="integer", value=0)
    server.set([(FREQ, 1.0), (path, 1)])
    assert traffic(sim)[0] == "begin" and traffic(sim)[-1] == "end"


@pytest.mark.parametrize("items, error, text", [
    ([(FREQ, 1.0), (ORDER, 2, 3)], RuntimeError, "Path and value must form a pair in the list."),
    ([(FREQ, 1.0), (ORDER,)], RuntimeError, "Path and value must form a pair in the list."),
    ((FREQ, 1.0), RuntimeError, "Path and value must form a pair in the list."),
    ([(FREQ, 1.0), (ORDER, [1.0, 2.0])], RuntimeError, "Illegal type"),
    ([(FREQ, 1.0), (ORDER, object())], TypeError, None),
    ([(FREQ, 1.0), (ORDER, np.zeros((2, 2)))], RuntimeError, "Illegal number of dimensions in array (ndim != 1)"),
    ([(FREQ, 1.0), (ORDER, np.zeros(4, dtype=np.complex128))], RuntimeError, "Illegal numpy array type"),
    ([(FREQ, 1.0), (7, 1.0)], TypeError, None),
])
def test_refused_lists_send_nothing(sim, server, items, error, text):
    with pytest.raises(error) as raised:
        server.set(items)
    if text is not None:
        assert str(raised.value) == text
    assert traffic(sim) == []


def test_a_failing_set_still_ends_the_transaction_and_names_its_path(sim, server):
    with pytest.raises(RuntimeError) as raised:
        server.set([(FREQ, 7.0), (READONLY, 1.0), (ORDER, 3)])
    assert "Attempt to set a read-only node" in str(raised.value)
    assert "path '%s'" % READONLY in str(raised.value)
    assert traffic(sim) == ["begin", ("SET_DOUBLE", FREQ), ("SET_DOUBLE", READONLY),
                            ("SET_DOUBLE", ORDER), "end"]
    # The server left the transaction: later sets take effect at once.
    server.setDouble(FREQ, 8.0)
    assert sim.get_node(path=FREQ) == 8.0


def test_setDeprecated_keeps_the_sets_before_a_failing_one(sim, server):
    with pytest.raises(RuntimeError):
        server.setDeprecated([(FREQ, 9.0), (READONLY, 1.0), (ORDER, 3)])
    assert traffic(sim) == [("SET_DOUBLE", FREQ), ("SET_DOUBLE", READONLY)]
    assert sim.get_node(path=FREQ) == 9.0
