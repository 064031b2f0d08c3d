"""The built-in functions through awgtool builtins: the math built-ins beside Python's math module, the words
of node writes beside struct's encodings, and the numbers of info messages beside printf's %g."""

import math
import struct
from decimal import ROUND_HALF_UP, Decimal

import pytest

import awgtool
from awgtool import builtin

LOG2 = 0.6931471805599453


def round_half_away(x):
    return float(Decimal(x).to_integral_value(rounding=ROUND_HALF_UP))


MATH_CASES = [
    ("sin", (0.5,), math.sin(0.5)), ("cos", (2.0,), math.cos(2.0)), ("tan", (1.0,), math.tan(1.0)),
    ("asin", (0.3,), math.asin(0.3)), ("acos", (-0.7,), math.acos(-0.7)), ("atan", (5.0,), math.atan(5.0)),
    ("sinh", (1.5,), math.sinh(1.5)), ("cosh", (-2.0,), math.cosh(-2.0)), ("tanh", (0.25,), math.tanh(0.25)),
    ("asinh", (-3.0,), math.asinh(-3.0)), ("acosh", (2.5,), math.acosh(2.5)), ("atanh", (0.5,), math.atanh(0.5)),
    ("exp", (1.25,), math.exp(1.25)), ("ln", (10.0,), math.log(10.0)), ("log", (1000.0,), math.log10(1000.0)),
    ("log10", (2.0,), math.log10(2.0)), ("log2", (10.0,), math.log(10.0) / LOG2), ("ln", (0.0,), -math.inf),
    ("sqrt", (2.0,), math.sqrt(2.0)), ("abs", (-3.5,), 3.5), ("ceil", (2.1,), 3.0), ("floor", (-2.1,), -3.0),
    ("round", (2.5,), 3.0), ("round", (-2.5,), -3.0), ("round", (0.49999999999999994,), 0.0),
    ("round", (-7.5,), round_half_away(-7.5)), ("sign", (-0.0,), -1.0), ("sign", (3.0,), 1.0),
    ("pow", (2.0, 0.5), math.pow(2.0, 0.5)), ("pow", (10.0, -3.0), math.pow(10.0, -3.0)),
    ("avg", (1.0, 2.0, 4.0), 7.0 / 3), ("sum", (0.1, 0.2, 0.3), 0.1 + 0.2 + 0.3),
    ("max", (3.0, 9.0, 1.0), 9.0), ("min", (3.0, 9.0, 1.0), 1.0), ("max", (2.0, math.nan, 5.0), 5.0),
]


def test_math_builtins_match_python_math():
    calls = awgtool.builtins([builtin(name, *args) for name, args, _ in MATH_CASES])
    for (name, args, expected), result in zip(MATH_CASES, calls):
        assert result["entries"] == [], name
        [value] = result["values"]
        assert value["varType"] == "const" and value["reg"] == -1
        assert struct.pack("<d", awgtool.double_of(value)) == struct.pack("<d", expected), (name, args)


def words_of_double(x):
    return struct.unpack("<II", struct.pack("<d", x))


def single_word(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


@pytest.mark.parametrize("value,third", [(1e6, 1.0), (-2.5, 2.5), (1 / 3, 0.1), (5e-324, -1.0),
                                         (1.7976931348623157e308, 1e9)])
def test_double_node_words(value, third):
    [call] = awgtool.builtins([builtin("setDouble", "oscs/3/freq", value, third)], device=1)
    stored = awgtool.stored_words(call["entries"])
    low, high = words_of_double(value)
    assert stored == {16: 4, 17: 0x1418, 18: low, 19: high, 20: single_word(third)}
    assert call["entries"][-1] == "trap"
    assert call["node"] == [0x1418, 2]


@pytest.mark.parametrize("value", [0.5, 0.1, -1 / 3, 3.4e38, 1e-45])
def test_float_node_words(value):
    [call] = awgtool.builtins([builtin("setDouble", "sines/1/amplitudes/1", value)], device=1)
    assert awgtool.stored_words(call["entries"]) == {16: 3, 17: 0x1500 + 0x40 + 0x0C, 18: single_word(value),
                                                      20: single_word(1.0)}


@pytest.mark.parametrize("hz", [1e6, 299792458.0, -1e6, 1.5e9, 0.001])
def test_frequency_node_words(hz):
    [call] = awgtool.builtins([builtin("setDouble", "oscs/2/freq", hz)], device=0)
    units = int(hz * 2 ** 48 / 1.8e9) & (2 ** 64 - 1)
    assert awgtool.stored_words(call["entries"]) == {23: units & 0xFFFFFFFF, 25: units >> 32, 24: 0x10}
    assert call["node"] == [0x1410, 2]


@pytest.mark.parametrize("value,warns", [(2.0 ** 53, False), (-(2.0 ** 40) - 7, False), (123.9, True),
                                         (-9223372036854775808.0, False)])
def test_long_node_words(value, warns):
    [call] = awgtool.builtins([builtin("setInt", "inputpwas/1/samplecount", value)], device=0)
    word = int(value) & (2 ** 64 - 1)
    assert awgtool.stored_words(call["entries"]) == {16: 2, 17: 0x44A0, 18: word & 0xFFFFFFFF, 19: word >> 32,
                                                      20: single_word(1.0)}
    lost = "node 'inputpwas/1/samplecount' requires an long value, therefore the double precision is lost"
    assert call["warnings"] == ([lost] if warns else [])


@pytest.mark.parametrize("value,direction", [(math.nan, "positive"), (math.inf, "positive"),
                                             (9223372036854775808.0, "positive"), (-1e19, "negative")])
def test_long_node_refuses_what_no_word_holds(value, direction):
    [call] = awgtool.builtins([builtin("setInt", "inputpwas/1/samplecount", value)], device=0)
    assert call["error"] == {"class": "CustomFunctionsValueException", "position": 1,
                             "message": f"argument 2 (value) of setInt out of range, {direction} overflow"}


@pytest.mark.parametrize("value", [0.1, 1 / 3, 1e-7, 123456789.5, -2.25, 2.0, -7.0, 1e9, math.nan])
def test_info_numbers(value):
    [call] = awgtool.builtins([builtin("info", "v=%1%.", value)])
    whole = not math.isnan(value) and value == round(value)
    assert call["entries"] == ["message iv=" + ("%d" % value if whole else "%g" % value) + "."]
