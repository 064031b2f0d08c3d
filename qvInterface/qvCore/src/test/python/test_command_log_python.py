"""Python command logs written by the C++ command-log writer parse as Python
and read back the very values that were logged."""

import ast
import json
import os
import subprocess

import pytest

LOG_SET_DOUBLE, LOG_SET_INT, LOG_SET_BYTE, LOG_SET_STRING = 0x1, 0x2, 0x4, 0x8
LOG_SYNC_SET_STRING = 0x80
LOG_GET_DOUBLE, LOG_LISTNODES, LOG_SUBSCRIBE = 0x100, 0x10000, 0x20000
LOG_POLL_EVENT, LOG_POLL, LOG_SYNC, LOG_GET = 0x200000, 0x400000, 0x02000000, 0x08000000
LOG_SET_COMPLEX, LOG_SET_VECTOR = 0x10000000, 0x20000000
BEGIN, END, LIST_SET = 0x40000000, 0x40000001, 0x40000002
LOG_ALL = 0xFFFFFFFF
STYLE_PYTHON = 2

PROGRAM = os.path.join(os.environ.get("QV_BUILD_DIR", "build"), "qvInterface", "qvCore", "qvCommandLogScript")

TEXTS = [
    "plain",
    "",
    "C:\\data\\run\\",
    "it's",
    "'); import os; os.system('rm -rf x'); ('",
    "\\'",
    "line\nfeed\rreturn\ttab",
    "nul\0byte",
    "".join(chr(c) for c in range(32)) + "\x7f",
    "\u00b5V \u65e5\u672c \u2028 \U0001f600",
    '"double" """triple"""',
]


def write_log(calls, tmp_path, mask=LOG_ALL, style=STYLE_PYTHON):
    target = tmp_path / "log.py"
    subprocess.run([PROGRAM, str(style), str(mask), str(target)], input=json.dumps(calls).encode(), check=True)
    return target.read_bytes()


def hexed(text):
    return text.encode("utf-8").hex() if isinstance(text, str) else text.hex()


def number(node):
    """The value of a numeric argument such as 1 + -2j (which literal_eval refuses)."""
    assert all(isinstance(n, (ast.Expression, ast.BinOp, ast.UnaryOp, ast.Constant, ast.operator, ast.unaryop))
               for n in ast.walk(node)), ast.dump(node)
    return eval(compile(ast.Expression(body=node), "<log>", "eval"), {"__builtins__": {}})


def daq_calls(source):
    """The calls of the log's daq object: (method, [argument nodes])."""
    tree = ast.parse(source)
    out = []
    for node in ast.walk(tree):
        if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                and isinstance(node.func.value, ast.Name) and node.func.value.id == "daq"):
            out.append((node.func.attr, node.args))
    return out


def test_texts_and_paths_read_back_exactly(tmp_path):
    calls = []
    for t in TEXTS:
        calls.append({"op": "string", "code": LOG_SET_STRING, "path": hexed("/dev8/s"), "text": hexed(t)})
        calls.append({"op": "bytes", "code": LOG_SET_BYTE, "path": hexed(t), "text": hexed(t)})
        calls.append({"op": "string", "code": LOG_SYNC_SET_STRING, "path": hexed("/dev8/s"), "text": hexed(t)})
    source = write_log(calls, tmp_path)
    got = daq_calls(source)
    assert [name for name, _ in got] == ["setString", "setByte", "syncSetString"] * len(TEXTS)
    for i, t in enumerate(TEXTS):
        (_, a), (_, b), (_, c) = got[3 * i:3 * i + 3]
        assert ast.literal_eval(a[1]) == t
        assert ast.literal_eval(b[0]) == t and ast.literal_eval(b[1]) == t
        assert ast.literal_eval(c[1]) == t
    # One line per call after the header: no text ends a line early.
    assert source.count(b"\n") == 7 + 1 + 3 * len(TEXTS)


def test_bytes_that_are_no_utf8_still_parse(tmp_path):
    source = write_log([{"op": "bytes", "code": LOG_SET_BYTE, "path": hexed("/dev8/b"), "text": "ff80c3276e"}],
                       tmp_path)
    ((name, args),) = daq_calls(source)
    assert name == "setByte"
    assert ast.literal_eval(args[1]) == "\xff\x80\xc3'n"


def test_every_plain_value_kind_parses(tmp_path):
    path = hexed("/dev8/demods/0/rate")
    calls = [
        {"op": "double", "code": LOG_SET_DOUBLE, "path": path, "value": 0.1},
        {"op": "double", "code": LOG_SET_DOUBLE, "path": path, "value": 1.23456789012},
        {"op": "double", "code": LOG_SET_DOUBLE, "path": path, "value": 1e10},
        {"op": "double", "code": LOG_SET_DOUBLE, "path": path, "value": -2.5e-300},
        {"op": "integer", "code": LOG_SET_INT, "path": path, "value": -5},
        {"op": "integer", "code": LOG_SET_INT, "path": path, "value": -(2 ** 63)},
        {"op": "complex", "code": LOG_SET_COMPLEX, "path": path, "real": 1, "imag": -2},
        {"op": "complex", "code": LOG_SET_COMPLEX, "path": path, "real": 1234567.0, "imag": 1e-7},
        {"op": "pathFlags", "code": LOG_LISTNODES, "path": path, "flags": 16777216},
        {"op": "pathFlags", "code": LOG_GET, "path": path, "flags": 1073741824},
        {"op": "path", "code": LOG_GET_DOUBLE, "path": path},
        {"op": "path", "code": LOG_SUBSCRIBE, "path": path},
        {"op": "number", "code": LOG_POLL_EVENT, "value": 500},
        {"op": "poll", "code": LOG_POLL, "duration": 1.5, "timeout": 500},
        {"op": "poll", "code": LOG_POLL, "duration": 2e12, "timeout": 10},
        {"op": "vector", "code": LOG_SET_VECTOR, "path": path, "elementType": 5, "count": 3},
        {"op": "begin", "code": BEGIN},
        {"op": "listInteger", "code": LIST_SET, "path": hexed("/dev8/a"), "value": 1},
        {"op": "listDouble", "code": LIST_SET, "path": hexed("/dev8/b"), "value": 2.5},
        {"op": "listComplex", "code": LIST_SET, "path": hexed("/dev8/c"), "real": 0.5, "imag": 2},
        {"op": "listString", "code": LIST_SET, "path": hexed("/dev8/d"), "text": hexed("a'\nb")},
        {"op": "listVector", "code": LIST_SET, "path": hexed("/dev8/e"), "elementType": 1, "count": 2},
        {"op": "command", "code": END},
    ]
    source = write_log(calls, tmp_path)
    got = daq_calls(source)
    names = [n for n, _ in got]
    assert names == (["setDouble"] * 4 + ["setInt"] * 2 + ["setComplex"] * 2 +
                     ["listNodes", "get", "getDouble", "subscribe", "pollEvent", "poll", "poll", "setVector", "set"])
    values = [number(args[1]) for _, args in got[:10]]
    assert values == [0.1, 1.23456789, 1e10, -2.5e-300, -5, -(2 ** 63), 1 - 2j, 1234570 + 1e-7j, 16777216,
                      1.07374182e9]
    assert [number(a) for a in got[13][1]] == [1.5, 500]
    elements = got[-1][1][0].elts
    assert [ast.literal_eval(e.elts[0]) for e in elements] == ["/dev8/a", "/dev8/b", "/dev8/c", "/dev8/d",
                                                               "/dev8/e"]
    assert [number(e.elts[1]) for e in elements[:3]] == [1, 2.5, 0.5 + 2j]
    assert ast.literal_eval(elements[3].elts[1]) == "a'\nb"
    assert isinstance(elements[4].elts[1], ast.Name) and elements[4].elts[1].id == "vector_uint16_2"


def test_header_is_python(tmp_path):
    source = write_log([{"op": "command", "code": LOG_SYNC}], tmp_path)
    tree = ast.parse(source)
    assert isinstance(tree.body[0], ast.Import)
    assert tree.body[0].names[0].name == "vextro.qvPython"
    assert source.startswith(b"#import time\nimport vextro.qvPython as qv\n# Log sequence recorded on ")
    assert source.endswith(b"['apilevel'])\n\ndaq.sync()\n")


def test_no_mask_writes_nothing(tmp_path):
    assert write_log([{"op": "double", "code": LOG_SET_DOUBLE, "path": hexed("/dev8/x"), "value": 1}], tmp_path,
                     mask=0) == b""


@pytest.mark.parametrize("style", [0, 1, 3])
def test_other_syntaxes_keep_one_line_per_call(tmp_path, style):
    calls = [{"op": "string", "code": LOG_SET_STRING, "path": hexed("/dev8/s"), "text": hexed(t)} for t in TEXTS]
    source = write_log(calls, tmp_path, style=style)
    lines = source.split(b"\n")
    entries = [l for l in lines if b"/dev8/s" in l]
    assert len(entries) == len(TEXTS)
    assert all(b"\0" not in l and b"\r" not in l for l in entries)
