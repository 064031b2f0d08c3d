"""Operators, if and if-else, the conditional expression and the unary
operators through awgtool compile: the compiled .asm runs on 32-bit
registers (sequencer_asm) and must leave what Python computes; constant
expressions fold; the code has the shape it must have; refused programs
name the fault; wave arithmetic gives the samples numpy computes."""

import re

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

import awgtool
import sequencer_asm

INPUTS = "var x = getUserReg(0);\nvar y = getUserReg(1);\n"


def compiled_asm(tmp_path, source, target="talumbo", **options):
    """The .asm text of a compilation that must succeed without messages."""
    asm = tmp_path / "p.asm"
    answer = awgtool.compile_program(str(tmp_path / "p.elf"), source, target=target, asm=str(asm), **options)
    assert "error" not in answer and answer["messages"] == "", answer
    return asm.read_text()


def messages(tmp_path, source):
    answer = awgtool.compile_program(str(tmp_path / "p.elf"), source, target="talumbo")
    return re.findall(r"Compiler Error \(line: \d+\): (.*)", answer["messages"])


def wrapped(value):
    """A Python integer as the signed 32-bit register that holds it."""
    return sequencer_asm.signed(int(value))


EXPRESSIONS = [
    ("x < 5", lambda x, y: x < 5),
    ("5 < x", lambda x, y: 5 < x),
    ("x > 5", lambda x, y: x > 5),
    ("x <= 5", lambda x, y: x <= 5),
    ("x >= 5", lambda x, y: x >= 5),
    ("x != 7", lambda x, y: x != 7),
    ("x == 7", lambda x, y: x == 7),
    ("x == 2147483648", lambda x, y: x == 2147483648),
    ("x > 5.5", lambda x, y: x > 5.5),
    ("5.5 < x", lambda x, y: 5.5 < x),
    ("x < -2.5", lambda x, y: x < -2.5),
    ("x == 5.5", lambda x, y: x == 5.5),
    ("5.5 == x", lambda x, y: 5.5 == x),
    ("x < y", lambda x, y: x < y),
    ("x + 3", lambda x, y: x + 3),
    ("1 - x", lambda x, y: 1 - x),
    ("x - y", lambda x, y: x - y),
    ("~x", lambda x, y: ~x),
    ("!x", lambda x, y: not x),
    ("-x", lambda x, y: -x),
    ("x & 5", lambda x, y: x & 5),
    ("x | y", lambda x, y: x | y),
    ("(x > 0) && (y > 0)", lambda x, y: x > 0 and y > 0),
    ("(x > 0) || (y > 0)", lambda x, y: x > 0 or y > 0),
    ("(x > 0) ? 1.7 : 3", lambda x, y: int(1.7 if x > 0 else 3)),
    ("x ? y : -4", lambda x, y: y if x else -4),
    ("x * 3e9", lambda x, y: x * 3000000000),
    # Factors from 2^31 on multiply as unsigned words (a decimal literal that large would be a negative int).
    ("x * 2147483648.0", lambda x, y: x * 2147483648),
    ("x * 0xFFFFFFFF", lambda x, y: x * 4294967295),
] + [("x * %d" % n, lambda x, y, n=n: x * n) for n in range(10)]


@pytest.mark.parametrize("expression, value", EXPRESSIONS, ids=[e for e, _ in EXPRESSIONS])
def test_compiled_expressions_leave_what_python_computes(tmp_path, expression, value):
    asm = compiled_asm(tmp_path, INPUTS + "var r = %s;\nsetUserReg(2, r);" % expression)
    for y in (-7, 0, 3):
        for x in range(-40, 41):
            stored = sequencer_asm.run(asm, {0: x & sequencer_asm.MASK, 1: y & sequencer_asm.MASK}).stored
            assert sequencer_asm.signed(stored[2]) == wrapped(value(x, y)), "x = %d, y = %d" % (x, y)


def instructions(asm):
    return [line for line in sequencer_asm.lines(asm) if not line.endswith(":")]


def test_constant_expressions_fold(tmp_path):
    empty = instructions(compiled_asm(tmp_path, ""))
    waited = instructions(compiled_asm(tmp_path, "wait(7 % 3 + 5);"))
    assert waited.count("nop") - empty.count("nop") == 6
    assert instructions(compiled_asm(tmp_path, "if (0) {wait(100);}")) == empty
    folded = {
        "2 == 2": 1,
        # An int and a double are different values.
        "(2 == 2) == 1": 0,
        "6 & 3": 2,
        "-1 & 255": 255,
        "~5": 4294967290,
        "-7 % 3": -1 & sequencer_asm.MASK,
        # Logical not negates the truth of a text too.
        '!"abc"': 0,
        '!""': 1,
    }
    for expression, word in folded.items():
        asm = compiled_asm(tmp_path, "var r = %s;\nsetUserReg(2, r);" % expression)
        assert sequencer_asm.run(asm).stored[2] == word, expression
        assert not any(line.startswith(("addr", "subr", "andr", "orr", "brz", "brgz")) for line in instructions(asm))
    # 7 % 0 is NaN, without a message: it equals nothing, itself included.
    asm = compiled_asm(tmp_path, "cvar n = 7 % 0;\nvar r = (n == n) + 2 * (n != n);\nsetUserReg(2, r);")
    assert sequencer_asm.run(asm).stored[2] == 2
    asm = compiled_asm(tmp_path, "wave w = vect(0.5, 0.25);\nvar r = !w;\nsetUserReg(2, r);")
    assert sequencer_asm.run(asm).stored[2] == 0


CODE = [
    ("x * 6", ["addi f, R0, 0", "addi e, x, 0", "ssl e, e", "addr f, e", "ssl e, e", "addr f, e", "ssl e, e"]),
    ("x < 5", ["addi t, x, -4", "addi r, R0, 0", "brgz t, false#", "addi r, R0, 1", "false#:"]),
    ("x <= 5", ["addi t, x, -5", "addi r, R0, 1", "brgz t, true#", "addi r, R0, 0", "true#:", "xnori n, r, -2"]),
]


# Without optimisation (0) the listing keeps every label the compiler draws and every register it picks.
@pytest.mark.parametrize("optimize", [None, 0])
@pytest.mark.parametrize("expression, pattern", CODE, ids=[e for e, _ in CODE])
def test_exact_code(tmp_path, expression, pattern, optimize):
    asm = compiled_asm(tmp_path, INPUTS + "var r = %s;\nsetUserReg(2, r);" % expression, optimize=optimize)
    assert sequencer_asm.find(asm, pattern) is not None, asm


def test_equality_with_a_constant_beyond_the_signed_immediates(tmp_path):
    # The negated constant fits no signed immediate: it gets a register of its own, subtracted from a copy of x.
    asm = compiled_asm(tmp_path, INPUTS + "var r = x == 0x80000000;\nsetUserReg(2, r);")
    assert sequencer_asm.find(asm, ["addi t, x, 0", "subr t, u", "addi r, R0, 1", "brz t, true#"]) is not None, asm
    for word, equal in ((0x80000000, 1), (0x7FFFFFFF, 0), (0x80000001, 0), (0, 0)):
        assert sequencer_asm.run(asm, {0: word}).stored[2] == equal, hex(word)


def label_number(label):
    return int(re.search(r"\d+$", label).group())


def stores(asm, x, addresses=(2, 3)):
    """The stores to those addresses of a run with x and y = 9."""
    return [step for step in sequencer_asm.run(asm, {0: x & sequencer_asm.MASK, 1: 9}).trace if step[1] in addresses]


def test_if_on_a_var(tmp_path):
    source = INPUTS + "if (x) {\n  setUserReg(2, y);\n}"
    asm = compiled_asm(tmp_path, source, optimize=0)
    names = sequencer_asm.find(asm, ["brz x, end#", "if#:", "st y, 2"])
    assert names is not None, asm
    assert sequencer_asm.find(asm, ["trap", names["end#"] + ":"]) is not None, asm
    # The end label is drawn before the condition is compiled.
    assert label_number(names["end#"]) < label_number(names["if#"])
    for optimize in (None, 0):
        asm = compiled_asm(tmp_path, source, optimize=optimize)
        for x in (-1, 0, 1):
            assert stores(asm, x) == ([("st", 2, 9)] if x else []), (optimize, x)


def test_if_else_on_a_var(tmp_path):
    source = INPUTS + "if (x < 5) {\n  setUserReg(2, y);\n} else {\n  setUserReg(3, y);\n}"
    asm = compiled_asm(tmp_path, source, optimize=0)
    names = sequencer_asm.find(asm, ["brgz t, false#", "addi c, R0, 1", "false#:", "brz c, else#", "if#:", "st y, 2"])
    assert names is not None, asm
    tail = sequencer_asm.find(asm, ["trap", "brz R0, end#", names["else#"] + ":", "st y, 3"])
    assert tail is not None, asm
    assert sequencer_asm.find(asm, ["trap", tail["end#"] + ":"]) is not None, asm
    assert label_number(names["if#"]) < label_number(names["else#"]) < label_number(tail["end#"])
    for optimize in (None, 0):
        asm = compiled_asm(tmp_path, source, optimize=optimize)
        for x in (-6, 4, 5, 6):
            assert stores(asm, x) == [("st", 2 if x < 5 else 3, 9)], (optimize, x)


def test_if_else_on_a_cvar_compiles_the_chosen_branch_and_reports_both(tmp_path):
    source = INPUTS + "cvar c = 1;\nif (c) {\n  wait(3);\n} else {\n  wait(5);\n  x / 2;\n}"
    answer = awgtool.compile_program(str(tmp_path / "p.elf"), source, target="talumbo", asm=str(tmp_path / "p.asm"))
    # The branch not taken reports its fault at its line.
    assert answer["messages"] == "Compiler Error (line: 8): division is not supported for var, only for const\n"
    chosen = compiled_asm(tmp_path, INPUTS + "cvar c = 1;\nif (c) {\n  wait(3);\n} else {\n  wait(5);\n}")
    empty = compiled_asm(tmp_path, INPUTS)
    assert instructions(chosen).count("nop") - instructions(empty).count("nop") == 3


REFUSALS = [
    ("x / 2;", "division is not supported for var, only for const"),
    ("6 / 0;", "division by zero"),
    ("wave w = vect(0.5, 0.25);\n4 / w;", "can't divide a const by a wave"),
    ('"a" < 1;', "can't compare data type string with const"),
    ('x * "abc";', "can't multiply a var and a string variable"),
    ("x * 2.5;", "a var variable can just be multiplied with a natural number"),
    ('"a" - "b";', "can't subtract variables of type string and string"),
    ("wave w = vect(0.5, 0.25);\nwave v = x ? w : w;", "can't modify a wave variable depending on a var"),
    ("const k = 1;\nk++;", "can't increment const value k"),
]


@pytest.mark.parametrize("source, message", REFUSALS, ids=[m for _, m in REFUSALS])
def test_refused_programs_name_the_fault(tmp_path, source, message):
    assert message in messages(tmp_path, INPUTS + source)


def device_words(samples):
    """Samples as the 16-bit words of a waveform without marker bits."""
    value = np.sign(samples) * np.floor(np.abs(samples) * 32767 + 0.5)
    return (value.astype(np.int64) & 0xFFFF).astype(np.uint16)


W = np.array([0.1, -0.2, 0.3, -0.4, 0.45, -0.05, 0.0, 0.25] * 4)
WAVES = [
    ("w + 0.5", W + 0.5),
    ("0.5 - w", 0.5 - W),
    ("w * 0.5", W * 0.5),
    ("w / 4", W / 4),
]


@pytest.mark.parametrize("expression, samples", WAVES, ids=[e for e, _ in WAVES])
def test_wave_arithmetic_gives_the_samples_numpy_computes(tmp_path, expression, samples):
    vector = ", ".join(repr(float(s)) for s in W)
    out = tmp_path / "p.elf"
    answer = awgtool.compile_program(str(out), "wave w = vect(%s);\nplayWave(%s);" % (vector, expression),
                                     target="vosket")
    assert "error" not in answer and answer["messages"] == "", answer
    with open(out, "rb") as f:
        elf = ELFFile(f)
        played = [s.data() for s in elf.iter_sections() if s.name.startswith(".wf_")]
    assert len(played) == 1
    assert np.frombuffer(played[0], "<u2").tolist() == device_words(samples).tolist()
