"""Module parameters from Python: the setter each kind of value reaches,
sets of a list of pairs, the listings with their raw arguments, and the
results of the getters, read and progress."""

import numpy as np
import pytest

from conftest import new_module


@pytest.fixture
def module(sim, server):
    return new_module(sim, server)[0]


def test_text_values_are_cut_at_nul_and_sent_as_utf8(module):
    for text, stored in [("ab\0cd", b"ab"), ("\U0001F600", b"\xf0\x9f\x98\x80"), ("a\ud800b", b"ab"),
                         ("µs", "µs".encode())]:
        module.set("save/filename", text)
        assert module.getString("save/filename").encode("utf-8", "surrogateescape") == stored
    assert module.getStringUnicode("save/filename") == "µs"


@pytest.mark.parametrize("path, value, getter, expected", [
    ("historylength", 2**53 + 1, "getInt", 2**53 + 1),
    ("historylength", np.int64(2**53 + 1), "getInt", 2**53 + 1),
    ("offset", np.int16(-3), "getDouble", -3.0),
    ("historylength", 2**63, "getInt", 2**63 - 1),
    ("historylength", 7.9, "getInt", 7),
    ("rate", True, "getDouble", 1.0),
    ("rate", 3, "getDouble", 3.0),
    ("rate", np.float32(1.5), "getDouble", 1.5),
    ("rate", np.array(2.5), "getDouble", 2.5),
])
def test_numbers_reach_the_setter_of_their_kind(module, path, value, getter, expected):
    module.set(path, value)
    assert getattr(module, getter)(path) == expected


def test_a_complex_value_reaches_the_complex_setter(module):
    with pytest.raises(RuntimeError, match=r"^Path rate is not a complex parameter\.$"):
        module.set("rate", 1 + 2j)


@pytest.mark.parametrize("value, error", [
    ([1, 2], "^Illegal type$"),
    ((1.0, 2.0), "^Illegal type$"),
    (np.ones((2, 2)), r"^Illegal number of dimensions in array \(ndim != 1\)$"),
    (np.arange(6.0)[::2], "^Numpy array must be contiguous in memory$"),
    (np.ones(3, dtype=np.complex128), "^Illegal numpy array type$"),
])
def test_values_the_vector_branch_refuses(module, value, error):
    with pytest.raises(RuntimeError, match=error):
        module.set("waveform", value)


@pytest.mark.parametrize("value", [None, np.uint8(3)])
def test_values_without_length_fail_in_the_vector_branch(module, value):
    with pytest.raises(TypeError):
        module.set("waveform", value)


def vector(module, path):
    return module.get(path, flat=True)["/" + path][0]["vector"]


def test_vectors_from_one_dimensional_arrays_and_bytes(module):
    module.set("waveform", np.array([1.0, 2.0, 3.0]))
    assert vector(module, "waveform").tolist() == [1.0, 2.0, 3.0]
    module.set("bytes", b"a\0c")
    assert vector(module, "bytes").tolist() == [97, 0, 99]
    module.set([("waveform", np.arange(4, dtype=np.int16))])
    assert vector(module, "waveform").tolist() == [0.0, 1.0, 2.0, 3.0]


def test_a_list_of_pairs_is_applied_in_order(module):
    assert module.set([("rate", 20.0), ("offset", 3.0)]) is None
    assert module.getDouble("rate") == 20.0 and module.getDouble("offset") == 3.0
    # Tuples, bytes paths, paths in parts, exact integers and texts.
    module.set(((b"rate", 5), ["offset", -1.5], (["save/", "file", "name"], "a\0b"),
                ("historylength", 2**53 + 1)))
    assert module.getDouble("rate") == 5.0 and module.getDouble("offset") == -1.5
    assert module.getString("save/filename") == "a"
    assert module.getInt("historylength") == 2**53 + 1
    assert module.set([]) is None


@pytest.mark.parametrize("items, error, kind", [
    ([("rate", 30.0), ("offset",)], "^Path and value must form a pair in the list.$", RuntimeError),
    ([("rate", 30.0), ("offset", 1.0, 2.0)], "^Path and value must form a pair in the list.$", RuntimeError),
    ([("rate", 30.0), ("offset", [1.0])], "^Illegal type$", RuntimeError),
    ([("rate", 30.0), ("offset", None)], "", TypeError),
    ([("rate", 30.0), (5, 1.0)], "", TypeError),
])
def test_a_pair_that_does_not_convert_applies_nothing(module, items, error, kind):
    with pytest.raises(kind, match=error):
        module.set(items)
    assert module.getDouble("rate") == 10.0


def test_a_failing_set_ends_the_list(module):
    with pytest.raises(RuntimeError, match=r"^Path nosuch not found\.$"):
        module.set([("rate", 40.0), ("nosuch", 1.0), ("offset", 4.0)])
    assert module.getDouble("rate") == 40.0 and module.getDouble("offset") == 0.0
    with pytest.raises(RuntimeError, match=r"^Path status is read-only\.$"):
        module.set("status", 1)
    # Paths travel as UTF-8, from str and bytes alike.
    for path in ["raté", "raté".encode()]:
        with pytest.raises(RuntimeError, match=r"^Path raté not found\.$"):
            module.set([(path, 1.0)])


def test_listings_take_flags_by_position_and_keyword(module):
    relative = module.listNodes("*", 0)
    absolute = module.listNodes("*")
    assert "rate" in " ".join(relative) and len(relative) == len(absolute)
    assert module.listNodes("*", absolute=False) == relative
    assert module.listNodes("nosuchparameter") == []
    assert '"Node"' in module.listNodesJSON("rate")
    assert module.listNodesJSON("rate", settingsonly=False) == module.listNodesJSON("rate", 0)


@pytest.mark.parametrize("method, args, keywords, error, text", [
    ("listNodes", ("*", 1, 2), {}, TypeError,
     "^listNodes\\(\\) takes from 1 to 2 positional arguments but more were given$"),
    ("listNodesJSON", ("*", 1, 2), {}, TypeError,
     "^listNodesJSON\\(\\) takes from 1 to 2 positional arguments but more were given$"),
    ("listNodesJSON", ("*",), {"recursive": True}, TypeError, "^got an unexpected flag 'recursive'$"),
    ("listNodes", ("*",), {"nosuchflag": True}, TypeError, "^got an unexpected flag 'nosuchflag'$"),
    ("listNodes", (), {"recursive": True}, IndexError, ""),
    ("listNodes", ("*", -1), {}, OverflowError, ""),
])
def test_listing_arguments_that_are_refused(module, method, args, keywords, error, text):
    with pytest.raises(error, match=text):
        getattr(module, method)(*args, **keywords)


def test_flags_are_converted_before_the_count_is_checked(module):
    with pytest.raises(TypeError) as raised:
        module.listNodes("*", "x", 2)
    assert "positional arguments" not in str(raised.value)


def test_results_of_the_getters(module):
    progress = module.progress()
    assert isinstance(progress, np.ndarray) and progress.shape == (1,) and progress.dtype == np.float64
    assert progress[0] == 0.25
    assert module.finished() is True    # not executed yet
    assert module.getString("save/filename") == "stream"
    assert isinstance(module.getInt("historylength"), int)
    nested, flat = module.get("rate"), module.get("rate", flat=True)
    assert list(flat) == ["/rate"] and list(nested) == ["rate"]
    assert module.get(path="*", flat=True).keys() == module.get("*", True).keys()
    assert isinstance(module.read(), dict) and isinstance(module.read(flat=True), dict)


def test_execute_and_finish_reach_the_module(module):
    module.execute()
    module.finish()
    assert module.finished() in (True, False)
