"""Single-node gets and sets of qvDAQServer, compared with what the
simulator received or holds: numbers, texts, bytes, vectors, samples,
subscriptions and numpy scalars as arguments."""

import numpy as np
import pytest

from conftest import last_value, newest_session
from qvsim import Msg

FREQ = "/dev8/oscs/0/freq"
ORDER = "/dev8/demods/0/order"
TEXT = "/dev8/test/text"
WAVE = "/dev8/awgs/0/waveform/waves/0"


@pytest.fixture
def sim(simulator_process):
    simulator_process.add_node(path=TEXT, kind="string")
    simulator_process.add_node(path="/dev8/test/int", kind="integer", value=0)
    simulator_process.add_node(path="/dev8/test/complex", kind="complex")
    return simulator_process


def node(sim, path):
    return sim.get_node(path=path)


def test_numbers_round_trip(sim, server):
    server.setDouble(FREQ, 1.25e6)
    assert node(sim, FREQ) == 1.25e6 and server.getDouble(FREQ) == 1.25e6
    server.setInt(ORDER, 3)
    assert node(sim, ORDER) == 3 and server.getInt(ORDER) == 3
    server.setComplex("/dev8/test/complex", 1.5 - 2j)
    assert server.getComplex("/dev8/test/complex") == 1.5 - 2j
    server.setComplex("/dev8/test/complex", 3)
    assert node(sim, "/dev8/test/complex") == [3.0, 0.0]


@pytest.mark.parametrize("value", [-1, 2 ** 53 + 1, -(2 ** 63), 2 ** 63 - 1])
def test_integers_keep_every_bit_and_their_sign(sim, server, value):
    server.setInt("/dev8/test/int", value)
    assert last_value(sim, "/dev8/test/int") == value
    assert server.getInt("/dev8/test/int") == value
    assert server.syncSetInt("/dev8/test/int", value) == value


def test_integers_beyond_64_bits_and_floats_are_refused(sim, server):
    for value, error in [(2 ** 63, OverflowError), (-(2 ** 63) - 1, OverflowError), (1.0, TypeError)]:
        with pytest.raises(error):
            server.setInt("/dev8/test/int", value)
    assert sim.received(type=Msg.SET_INTEGER) == []


def test_synchronous_sets_return_what_the_device_set(sim, server):
    assert server.syncSetDouble(FREQ, 1e9) == 50e6      # clamped to the node's range
    assert server.syncSetInt(ORDER, 20) == 8
    assert server.syncSetString(TEXT, "abc") is None
    assert node(sim, TEXT) == "abc"


def test_asynchronous_sets_reach_the_device(sim, server):
    server.asyncSetDouble(FREQ, 3e6)
    server.asyncSetInt("/dev8/test/int", -7)
    server.asyncSetString(TEXT, "async")
    server.sync()
    assert (node(sim, FREQ), node(sim, "/dev8/test/int"), node(sim, TEXT)) == (3e6, -7, "async")


TEXT_CASES = [("a\u00e9", b"a\xc3\xa9"), ("ab\0cd", b"ab"), (b"ab\0cd", b"ab"), ("a\ud800b\udcffc", b"abc"),
              ("\U0001f600", "\U0001f600".encode()), ("", b""), (b"\xff\xfe", b"\xff\xfe")]


@pytest.mark.parametrize("method", ["setString", "syncSetString", "asyncSetString"])
def test_text_values_are_sent_as_utf8(sim, server, method):
    for value, sent in TEXT_CASES:
        getattr(server, method)(TEXT, value)
        server.sync()
        assert last_value(sim, TEXT) == sent, value
    with pytest.raises(TypeError):
        getattr(server, method)(TEXT, 5)


def test_texts_come_back_as_str(sim, server):
    sim.set_node(path=TEXT, value={"hex": "a\u00e9".encode().hex()})
    assert server.getString(TEXT) == "a\u00e9" and server.getStringUnicode(TEXT) == "a\u00e9"
    sim.set_node(path=TEXT, value={"hex": b"a\xffb".hex()})
    with pytest.raises(UnicodeDecodeError):
        server.getStringUnicode(TEXT)
    # getString keeps bytes that are not UTF-8 (as surrogates).
    assert server.getString(TEXT).encode("utf-8", "surrogateescape") == b"a\xffb"


def test_bytes_keep_their_nul_bytes(sim, server):
    server.setByte(TEXT, b"ab\0cd")
    assert last_value(sim, TEXT) == b"ab\0cd"
    assert server.getByte(TEXT) == b"ab\0cd"
    server.setByte(TEXT, bytearray(b"\0"))
    assert server.getByte(TEXT) == b"\0"
    server.setByte(TEXT, b"")
    assert server.getByte(TEXT) == b""
    with pytest.raises(TypeError):
        server.setByte(TEXT, "text")


@pytest.mark.parametrize("values, element_type", [
    (np.array([1, -2, 127, -128], np.int8), 0), (np.array([0, 255], np.uint8), 0),
    (np.arange(-2, 2, dtype=np.int16), 1), (np.array([65535, 1], np.uint16), 1),
    (np.array([-1, 2 ** 31 - 1], np.int32), 2), (np.array([2 ** 32 - 1], np.uint32), 2),
    (np.array([-1, 2 ** 62 + 1], np.int64), 3), (np.array([2 ** 64 - 1], np.uint64), 3),
    (np.array([1.5, -0.25], np.float32), 4), (np.linspace(0, 1, 1000), 5)])
def test_vectors_reach_the_device_byte_for_byte(sim, server, values, element_type):
    server.setVector(WAVE, values)
    assert node(sim, WAVE) == {"elem_type": element_type, "hex": values.tobytes().hex()}
    block = sim.received(type=Msg.SET_VECTOR, path=WAVE)[0]["fields"]
    assert (block["elem_type"], block["total"]) == (element_type, len(values))


def test_texts_as_vectors(sim, server):
    # The device gets the text with one terminating 0 byte.
    for value, sent in [("abc", b"abc\0"), ("\u00e9", b"\xc3\xa9\0"), (b"ab\0", b"ab\0"), ("", b"\0")]:
        server.setVector(WAVE, value)
        stored = node(sim, WAVE)
        assert stored["elem_type"] == 6 and bytes.fromhex(stored["hex"]) == sent, value


@pytest.mark.parametrize("value, error, text", [
    (np.array([True, False]), RuntimeError, "Illegal numpy array type"),
    (np.array([1, 2], np.longlong), RuntimeError, "Illegal numpy array type"),
    (np.array([1j]), RuntimeError, "Illegal numpy array type"),
    (np.array([1.0], np.float16), RuntimeError, "Illegal numpy array type"),
    (np.array([1, 2], ">i2"), RuntimeError, "Illegal numpy array type"),
    (np.zeros((2, 2)), RuntimeError, "Illegal number of dimensions in array (ndim != 1)"),
    (np.arange(8, dtype=np.int16)[::2], RuntimeError, "Numpy array must be contiguous in memory"),
    (np.frombuffer(b"\0" * 17, np.float64, 2, 1), RuntimeError, "Numpy array must be contiguous in memory"),
    ([1, 2, 3], RuntimeError, "Illegal type"),
    (5, TypeError, None), (np.float64(1.0), TypeError, None)])
def test_vectors_that_cannot_go_as_they_are(sim, server, value, error, text):
    with pytest.raises(error) as e:
        server.setVector(WAVE, value)
    if text is not None:
        assert str(e.value) == text
    assert sim.received(type=Msg.SET_VECTOR) == []


def test_sample_getters(sim, server):
    # Demodulator 1 sends the plain rotating signal (0 answers a resonance).
    demod = server.getSample("/dev8/demods/1/sample")
    assert list(demod) == ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
    assert demod["timestamp"][0] > 0 and np.isclose(demod["x"][0] ** 2 + demod["y"][0] ** 2, 1.0)
    dio = server.getDIO("/dev8/dios/0/input")
    assert list(dio) == ["timestamp", "dio"] and dio["timestamp"][0] > 0
    aux = server.getAuxInSample("/dev8/auxins/0/sample")
    assert list(aux) == ["timestamp", "ch0", "ch1"] and np.isclose(aux["ch0"][0] ** 2 + aux["ch1"][0] ** 2, 1.0)


def subscribed(sim):
    return newest_session(sim)["subscriptions"]


PATHS = ["/dev8/demods/0/sample", "/dev8/demods/1/sample"]


def test_subscribe_one_path_or_a_sequence_in_order(sim, server):
    server.subscribe(PATHS[0])
    assert subscribed(sim) == [PATHS[0]]
    server.unsubscribe(PATHS[0])
    for sequence in (list(PATHS), tuple(PATHS)):
        server.subscribe(sequence)
        assert [b["path"] for b in sim.received(type=Msg.SUBSCRIBE)][-2:] == PATHS
        assert subscribed(sim) == PATHS
        server.unsubscribe(sequence)
        assert subscribed(sim) == []


def test_subscribe_stops_at_the_first_element_that_is_no_path(sim, server):
    with pytest.raises(RuntimeError) as e:
        server.subscribe([PATHS[0], 5, PATHS[1]])
    assert str(e.value) == "Illegal type" and subscribed(sim) == [PATHS[0]]
    with pytest.raises(RuntimeError):
        server.unsubscribe((PATHS[0], None))
    assert subscribed(sim) == []
    with pytest.raises(TypeError):
        server.subscribe(5)


def test_numpy_scalars_as_arguments(sim, server):
    accepted = [("setInt", "/dev8/test/int", np.int16(-5), -5), ("setInt", "/dev8/test/int", np.int8(-1), -1),
                ("setInt", "/dev8/test/int", np.int64(2 ** 53 + 1), 2 ** 53 + 1),
                ("setInt", "/dev8/test/int", np.array(7, np.int32), 7),
                ("setDouble", FREQ, np.float32(1.5), 1.5), ("setDouble", FREQ, np.int32(7), 7.0),
                ("setDouble", FREQ, np.int16(-3), 0.0)]                  # clamped to the node's minimum
    for method, path, value, stored in accepted:
        getattr(server, method)(path, value)
        assert node(sim, path) == stored and type(node(sim, path)) is type(stored), (method, value)
    refused = [("setDouble", FREQ, np.uint8(3)), ("setDouble", FREQ, np.longlong(3)),
               ("setInt", "/dev8/test/int", np.uint64(1)), ("setInt", "/dev8/test/int", np.float64(1.0)),
               ("setInt", "/dev8/test/int", np.bool_(True)), ("setDouble", FREQ, np.array([1.0]))]
    for method, path, value in refused:
        with pytest.raises(TypeError):
            getattr(server, method)(path, value)
