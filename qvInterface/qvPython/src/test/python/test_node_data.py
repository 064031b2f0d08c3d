"""One node into one Python object: which chunks, the array shape, the
"header" and "time" dictionaries with their warnings, vector payloads, texts
and the interpreter-lock guard."""

import numpy as np
import pytest

import qvConversionTest as qc
from conftest import WARNING, messages
from qvsim.protocol import VT
from qvsim.records import DOUBLE_TS

HEADER_KEYS = [
    "systemtime", "createdtimestamp", "changedtimestamp", "flags", "moduleflags", "chunksizebytes", "name",
    "status", "groupindex", "color", "activerow", "triggernumber", "gridrows", "gridcols", "gridmode",
    "gridoperation", "griddirection", "gridrepetitions", "gridcoldelta", "gridcoloffset", "gridrowdelta",
    "gridrowoffset", "bandwidth", "center", "nenbw"]
LOSS_TEXT = "Data loss detected. Check data loss indicators."
DELTA_TEXT = "Timestamp delta detected. Timestamp data may be invalid."


def doubles(values, start=0):
    a = np.zeros(len(values), DOUBLE_TS)
    a["timestamp"] = start + 10 * np.arange(len(values))
    a["value"] = values
    return a


def double_node(values):
    return qc.event_node(VT.DOUBLE_TS, doubles(values), len(values), path="/dev8/oscs/0/freq")


def test_nodes_without_chunks_give_empty_lists():
    assert qc.convert(qc.none_node()) == []
    for vt in (VT.DEMOD_SAMPLE, VT.DOUBLE, VT.SCOPE_WAVE, VT.VECTOR_DATA):
        assert qc.convert(qc.empty_node(vt)) == []


def test_last_chunk_or_every_chunk():
    node = double_node([1.0])
    for values in ([2.0, 3.0], [4.0, 5.0, 6.0]):
        node.add_chunk()
        node.append_event(VT.DOUBLE_TS, doubles(values, 100), len(values), "/dev8/oscs/0/freq")
    assert np.array_equal(qc.convert(node)["value"], [4.0, 5.0, 6.0])
    node.multi_chunk = True
    chunks = qc.convert(node)
    assert [list(c["value"]) for c in chunks] == [[1.0], [2.0, 3.0], [4.0, 5.0, 6.0]]

    single = double_node([7.0])
    single.multi_chunk = True
    (only,) = qc.convert(single)
    assert np.array_equal(only["value"], [7.0])


@pytest.mark.parametrize("rows, cols, samples, shape", [
    (0, 0, 0, (0,)),
    (0, 0, 3, (3,)),
    (4, 5, 20, (4, 5)),
    (0, 5, 0, (0, 5)),
    (1, 3, 3, (1, 3)),
])
def test_array_shape_follows_the_grid(rows, cols, samples, shape, log):
    node = double_node(np.arange(samples, dtype=float))
    node.set_header({"gridrows": rows, "gridcols": cols})
    d = qc.convert(node)
    assert d["value"].shape == shape and d["timestamp"].shape == shape
    assert np.array_equal(d["value"].ravel(), np.arange(samples))
    assert messages(log) == []


def test_grid_sample_7_is_row_1_column_2():
    node = double_node(np.arange(20, dtype=float))
    node.set_header({"gridrows": 4, "gridcols": 5})
    value = qc.convert(node)["value"]
    assert value[1, 2] == 7.0


@pytest.mark.parametrize("rows, cols, samples", [(2, 3, 4), (2, 2, 6), (0, 3, 2), (3, 0, 2)])
def test_grid_that_does_not_match_the_samples(rows, cols, samples, log):
    # Cells beyond the samples are 0, samples beyond the cells left out, and
    # the mismatch is logged; nothing is read outside the chunk.
    values = np.arange(1, samples + 1, dtype=float)
    node = double_node(values)
    node.set_header({"gridrows": rows, "gridcols": cols})
    d = qc.convert(node)
    cells = rows * cols
    expected = np.zeros(cells)
    n = min(cells, samples)
    expected[:n] = values[:n]
    assert d["value"].shape == (rows, cols)
    assert np.array_equal(d["value"].ravel(), expected)
    assert np.array_equal(d["timestamp"].ravel()[:n], 10 * np.arange(n))
    assert np.all(d["timestamp"].ravel()[n:] == 0)
    assert messages(log, WARNING) == [
        f"Grid of {rows} rows and {cols} columns does not match the {samples} samples of the chunk; "
        "missing cells are 0, extra samples are left out."]


def test_header_dictionary():
    node = double_node([1.0])
    node.set_header({"flags": 0x38, "systemtime": 2**64 - 1, "name": "run 1", "gridcoldelta": 0.5,
                     "triggernumber": 12, "activerow": 3, "nenbw": 1.5})
    header = qc.convert(node)["header"]
    assert list(header) == HEADER_KEYS
    assert header["name"] == "run 1"
    for key in HEADER_KEYS:
        if key == "name":
            continue
        assert header[key].shape == (1,), key
        expected = np.float64 if key.startswith("grid") and key.endswith(("delta", "offset")) \
            or key in ("bandwidth", "center", "nenbw") else \
            np.uint64 if key in ("systemtime", "createdtimestamp", "changedtimestamp", "chunksizebytes",
                                 "triggernumber") else np.uint32
        assert header[key].dtype == expected, key
    assert header["systemtime"][0] == 2**64 - 1
    assert header["flags"][0] == 0x38 and header["triggernumber"][0] == 12 and header["activerow"][0] == 3
    assert header["gridcoldelta"][0] == 0.5 and header["nenbw"][0] == 1.5

    node.set_header({"flags": 0x30})
    assert "header" not in qc.convert(node)


def test_time_flags_and_their_warnings(log):
    node = qc.event_node(VT.DEMOD_SAMPLE, np.zeros(2, "<u8,<f8,<f8,<f8,<f8,<u4,<u4,<f8,<f8"), 2)
    node.set_chunk({"dataloss": True, "invalidtimestamp": True, "trigger": 2**63, "mindelta": 7,
                    "blockloss": True})
    for _ in range(2):
        time = qc.convert(node)["time"]
        assert list(time) == ["trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"]
        assert time == {"trigger": 2**63, "dataloss": True, "blockloss": True, "ratechange": False,
                        "invalidtimestamp": True, "mindelta": 7}
        assert type(time["trigger"]) is int and type(time["dataloss"]) is bool
    assert messages(log, WARNING) == [LOSS_TEXT, DELTA_TEXT] * 2


@pytest.mark.parametrize("payload, element_type, expected", [
    (np.arange(7, dtype=np.uint8), 0, np.arange(7, dtype=np.uint8)),
    (np.array([1, 65535], np.uint16), 1, np.array([1, 65535], np.uint16)),
    (np.array([2**32 - 1, 5], np.uint32), 2, np.array([2**32 - 1, 5], np.uint32)),
    (np.array([2**64 - 1], np.uint64), 3, np.array([2**64 - 1], np.uint64)),
    (np.array([0.5, -1.25, 3.0], np.float32).tobytes()[:10], 4, np.array([0.5, -1.25], np.float32)),
    (np.array([np.pi, -0.0], np.float64).tobytes() + b"\x01\x02", 5, np.array([np.pi, -0.0])),
    (b"", 5, np.zeros(0)),
])
def test_vector_payloads_against_frombuffer(payload, element_type, expected):
    result = qc.vector_data_to_python(payload, element_type)
    raw = bytes(payload) if isinstance(payload, bytes) else payload.tobytes()
    whole = len(raw) // expected.itemsize * expected.itemsize
    assert result.dtype == expected.dtype and result.ndim == 1
    assert np.array_equal(result, np.frombuffer(raw[:whole], expected.dtype))
    assert np.array_equal(result, expected)
    assert result.flags.owndata and result.flags.writeable


@pytest.mark.parametrize("payload, element_type, text", [
    (b"abc\0", 6, "abc"),
    (b"abc", 6, "abc"),
    (b"a\0b\0", 6, "a\0b"),
    (b"\0abc", 6, ""),
    (b"", 6, ""),
    (b"abc", 9, ""),
    (b"abc", 7, ""),
])
def test_vector_texts(payload, element_type, text):
    assert qc.vector_data_to_python(payload, element_type) == text


def test_texts_are_str_and_keep_every_byte():
    assert qc.string_to_python(b"") == ""
    assert qc.string_to_python("Grüße".encode()) == "Grüße"
    odd = b"bad \xff\xfe end"
    text = qc.string_to_python(odd)
    assert isinstance(text, str)
    assert text.encode("utf-8", "surrogateescape") == odd


def test_the_guard_releases_the_interpreter_lock():
    inside, after = qc.gil_inside_and_after_release()
    assert inside is False and after is True
