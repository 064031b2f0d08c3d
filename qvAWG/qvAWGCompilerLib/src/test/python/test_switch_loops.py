"""Switch statements and loops in whole programs compiled by awgtool compile: the code they leave in the
image's listing, and what that code does when it runs (sequencer_asm)."""

import io
import itertools
import os
import re
import subprocess

import pytest
from elftools.elf.elffile import ELFFile

import awgtool
import sequencer_asm

WAIT_TRIGGER = 536870912
_images = itertools.count()


def compile_source(tmp_path, source, **options):
    """The answer of the compilation and the image's listing (None when nothing was written)."""
    out = str(tmp_path / ("p%d.elf" % next(_images)))
    answer = awgtool.compile_program(out, source, **options)
    if not answer["written"]:
        return answer, None
    with open(out, "rb") as f:
        return answer, ELFFile(io.BytesIO(f.read())).get_section_by_name(".asm").data().decode()


def listing(tmp_path, source, **options):
    answer, text = compile_source(tmp_path, source, **options)
    assert "error" not in answer and answer["messages"] == "", answer["messages"]
    return text


def stores(run, address):
    return [entry[2] for entry in run.trace if entry[0] == "st" and entry[1] == address]


def waits(run):
    return [entry[1] for entry in run.trace if entry[0] == "wtrig"]


SWITCH = """var x = getUserReg(0);
switch (x) {
case 1: setUserReg(1, 11);
case 2: setUserReg(1, 22);
%s}
"""
WITH_DEFAULT = SWITCH % "default: setUserReg(1, 99);\n"
CHAIN = (r"addi (R\d+), R0, %d\nst \1, 26\naddi (R\d+), (R\d+), -1\nbrz \2, (case\d+)\n"
         r"addi (R\d+), \3, -2\nbrz \5, (case\d+)\nnop\njmp ((?:default|end)\d+)\n")


def case_body(program, label, end):
    """The lines after the label up to the next label, checked to wait on the trigger first and to end with
    the jump to the end."""
    at = program.index(label + ":")
    stop = next(i for i in range(at + 1, len(program)) if program[i].endswith(":"))
    body = program[at + 1:stop]
    wait = re.fullmatch(r"addiu (R\d+), R0, %d" % (WAIT_TRIGGER >> 12), body[0])
    assert wait, body
    assert body[1] == "wtrig %s, %s" % (wait.group(1), wait.group(1))
    assert body[-1] == "jmp " + end
    return body[2:-1]


def test_run_time_switch_layout(tmp_path):
    text = listing(tmp_path, WITH_DEFAULT)
    program = sequencer_asm.lines(text)
    chain = re.search(CHAIN % 12, "\n".join(program) + "\n")
    assert chain, text
    first, second, default = chain.group(4), chain.group(6), chain.group(7)
    assert first != second and default.startswith("default")
    # x's code comes first: the load from the user register.
    assert "ld" in "\n".join(program)[:chain.start()]
    end = next(line[:-1] for line in program if re.fullmatch(r"end\d+:", line))
    bodies = [case_body(program, label, end) for label in (first, second, default)]
    assert [body[:2] for body in bodies] == [["addi R1, R0, %d" % n, "st R1, 1"] for n in (11, 22, 99)]
    # The jump that ends the last body is kept although the end label follows.
    assert program[program.index(end + ":") - 1] == "jmp " + end


@pytest.mark.parametrize("x, reached", [(1, 11), (2, 22), (5, 99), (0, 99)])
def test_run_time_switch_reaches_one_case(tmp_path, x, reached):
    run = sequencer_asm.run(listing(tmp_path, WITH_DEFAULT), {0: x})
    assert stores(run, 1) == [reached]
    assert stores(run, 26) == [12]
    assert waits(run) == [WAIT_TRIGGER]


def test_run_time_switch_without_default(tmp_path):
    text = listing(tmp_path, SWITCH % "")
    chain = re.search(CHAIN % 8, "\n".join(sequencer_asm.lines(text)) + "\n")
    assert chain and chain.group(7).startswith("end"), text
    for x, reached in ((2, [22]), (5, [])):
        run = sequencer_asm.run(text, {0: x})
        assert stores(run, 1) == reached
        assert stores(run, 26) == [8]
        assert len(waits(run)) == len(reached)


def test_compile_time_switch_emits_the_selected_case_only(tmp_path):
    selected = listing(tmp_path, "const k = 2;\nswitch (k) {\ncase 1: setUserReg(1, 11);\n"
                                 "case 2: setUserReg(1, 22);\ncase 3: setUserReg(1, 33);\n}\n")
    assert selected == listing(tmp_path, "setUserReg(1, 22);\n")


def test_compile_time_switch_on_a_comparison(tmp_path):
    selected = listing(tmp_path, "switch (1 < 2) {\ncase 0: setUserReg(1, 10);\ncase 1: setUserReg(1, 11);\n}\n")
    assert selected == listing(tmp_path, "setUserReg(1, 11);\n")


RETURNING = "var f(%s x) {\nswitch (x) {\ncase 1: return 5;\n%s}\n}\n"


@pytest.mark.parametrize("parameter, call", [("var", "f(getUserReg(0))"), ("const", "f(1)"), ("const", "f(4)")])
def test_a_switch_returns_when_every_case_and_a_default_do(tmp_path, parameter, call):
    text = listing(tmp_path, RETURNING % (parameter, "default: return 6;\n") + "setUserReg(1, %s);\n" % call)
    for x, value in ((1, 5), (4, 6)):
        if parameter == "var" or call == "f(%d)" % x:
            assert stores(sequencer_asm.run(text, {0: x}), 1) == [value]
    answer, _ = compile_source(tmp_path, RETURNING % (parameter, "") + "setUserReg(1, %s);\n" % call)
    assert answer["messages"].splitlines()[0] == (
        "Compiler Error (line: 5): function 'f' reaches end without returning a var")


PREFIX = "var x = getUserReg(0); var y;\ncvar c = 1; string s = \"a\";\n"


@pytest.mark.parametrize("source, expected", [
    ("switch (x) {\ncase 1: y = 1;\ncase 1: y = 2;\n}", "Compiler Error (line: 5): redefined case 1"),
    ("switch (x) {\ndefault: y = 1;\ndefault: y = 2;\n}", "Compiler Error (line: 5): redefined default case"),
    ("switch (x) {\ny = 1;\ncase 1: y = 2;\n}",
     "Compiler Error (line: 4): required to define a case before any statement"),
    ("switch (x) {\ncase -1: y = 1;\n}",
     "Compiler Error (line: 4): case has to be a positive natural number, -1 not valid"),
    ("switch (x) {\ncase c: y = 1;\n}", "Compiler Error (line: 4): case needs to be a const"),
    ("switch (s) {\ncase 1: y = 1;\n}", "Compiler Error (line: 3): switch expects a var or const argument"),
    ("repeat (-1) { setUserReg(1, 1); }",
     "Compiler Error (line: 3): repeat only accepts non-negative number of repetitions"),
    ("repeat (s) { setUserReg(1, 1); }", "Compiler Error (line: 3): repeat expects a var or const argument"),
    ("while (x) {\nc = 2;\n}", "Compiler Error (line: 4): can't modify a cvar variable depending on a var"),
    ("const k = 1;\nwhile (x) {\nk = 2;\n}", "Compiler Error (line: 5): can't modify a const variable depending on a var"),
])
def test_refusals(tmp_path, source, expected):
    answer, text = compile_source(tmp_path, PREFIX + source)
    assert "error" in answer and text is None
    assert answer["messages"] == expected + "\n"


def test_nothing_after_a_statement_before_the_first_case_compiles(tmp_path):
    answer, _ = compile_source(tmp_path, PREFIX + "switch (x) {\ny = 1;\nundefinedCall();\ncase 1: y = 2;\n}")
    assert answer["messages"] == "Compiler Error (line: 4): required to define a case before any statement\n"


@pytest.mark.parametrize("source, expected", [
    ("switch (x) {\ncase 2.5: y = 1;\n}", "Warning (line: 4): case should be a natural number, gets rounded from 2.5 to 2"),
    ("switch (x) {}\n",
     "Warning (line: 3): switch statement contains no case statements and will, therefore, be ignored"),
])
def test_switch_warnings(tmp_path, source, expected):
    answer, text = compile_source(tmp_path, PREFIX + source)
    assert "error" not in answer and text is not None
    assert answer["messages"] == expected + "\n"


def test_run_time_for(tmp_path):
    text = listing(tmp_path, "var i;\nfor (i = 0; i < getUserReg(0); i++) { setUserReg(1, i); }\n")
    program = sequencer_asm.lines(text)
    head = next(line[:-1] for line in program if re.fullmatch(r"for\d+:", line))
    end = next(line[:-1] for line in program if re.fullmatch(r"end\d+:", line))
    assert int(head[3:]) < int(end[3:])
    # The condition stands after the head and ends in the jump to the end.
    condition = program[program.index(head + ":") + 1:]
    assert condition[0].startswith("ld ")
    assert "brz R2, " + end in condition and "jmp " + head in condition
    for n in (0, 1, 4):
        assert stores(sequencer_asm.run(text, {0: n}), 1) == list(range(n))


def test_compile_time_for_on_talumbo_is_its_waits(tmp_path):
    program = sequencer_asm.lines(listing(tmp_path, "cvar i;\nfor (i = 0; i < 3; i++) {wait(6);}\n",
                                          target="talumbo"))
    frame = sequencer_asm.lines(listing(tmp_path, "", target="talumbo"))
    assert program.count("nop") - frame.count("nop") == 18
    assert len(program) - len(frame) == 18
    assert not [line for line in program if line.endswith(":")]


def test_a_half_runs_a_compile_time_for_but_no_while(tmp_path):
    ran = sequencer_asm.run(listing(tmp_path, "cvar h = 0.5;\nfor (; h; h = 0) { setUserReg(1, 7); }\n"))
    assert stores(ran, 1) == [7]
    skipped = sequencer_asm.run(listing(tmp_path, "cvar h = 0.5;\nwhile (h) { setUserReg(1, 7); h = 0; }\n"))
    assert stores(skipped, 1) == []


UNROLL_ERROR = ("Compiler Error (line: 2): too many iterations to unroll this loop, use a const variable for "
                "infinite loop or a var variable for this many iterations\n")


@pytest.mark.parametrize("loop, clean", [
    ("for (; c < %d; ) { c++; }", 11),
    ("while (c < %d) { c++; }", 11),
    ("do { c++; } while (c < %d);", 12),
])
def test_unrolling_limit(tmp_path, loop, clean):
    source = "cvar c = 0;\n" + loop + "\nsetUserReg(1, c);\n"
    run = sequencer_asm.run(listing(tmp_path, source % clean, max_unroll=10))
    assert stores(run, 1) == [clean]
    answer, text = compile_source(tmp_path, source % (clean + 1), max_unroll=10)
    assert answer["messages"] == UNROLL_ERROR and text is None


def test_endless_run_time_while(tmp_path):
    program = sequencer_asm.lines(listing(tmp_path, "while (1) { setUserReg(1, 1); }\n"))
    head = next(line[:-1] for line in program if re.fullmatch(r"while\d+:", line))
    assert program[-1] == "jmp " + head
    assert not [line for line in program if re.match(r"br(z|nz|gz) ", line)]


def test_repeat_zero_emits_nothing(tmp_path):
    assert listing(tmp_path, "repeat (0) { setUserReg(1, 1); }\n") == listing(tmp_path, "")


def test_repeat_of_a_playing_body_is_a_counted_loop(tmp_path):
    text = listing(tmp_path, "wave w = ones(32);\nrepeat (3) { playWave(w); }\n")
    loop = sequencer_asm.find(text, ["addi r, R0, 3", "loop#:", "wvfe p, 64", "addi r, r, -1", "brgz r, loop#"])
    assert loop is not None, text
    assert not re.search(r"br(z|nz) %s," % loop["r"], text)


def test_repeat_of_compile_time_work_unrolls(tmp_path):
    text = listing(tmp_path, "cvar c = 0;\nrepeat (5) { c++; }\nsetUserReg(1, c);\n")
    assert text == listing(tmp_path, "setUserReg(1, 5);\n")


@pytest.mark.parametrize("count, passes", [(0, 0), (1, 1), (3, 3), (-2, 0)])
def test_repeat_with_a_var_count(tmp_path, count, passes):
    text = listing(tmp_path, "var n = getUserReg(0);\nvar i = 0;\nrepeat (n) { i = i + 1; setUserReg(1, i); }\n")
    assert stores(sequencer_asm.run(text, {0: count & 0xFFFFFFFF}), 1) == list(range(1, passes + 1))


def peak_memory(tmp_path, source):
    """The resident memory peak (kB) of one compilation."""
    args = [awgtool.tool_path(), "compile", str(tmp_path / "m.elf"), "--source", source]
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    return usage.ru_maxrss


def test_long_unrolled_repeat_keeps_its_memory(tmp_path):
    source = "cvar c = 0;\nrepeat (%d) { c++; }\nsetUserReg(1, c);\n"
    assert stores(sequencer_asm.run(listing(tmp_path, source % 1000000)), 1) == [1000000]
    assert peak_memory(tmp_path, source % 1000000) < peak_memory(tmp_path, source % 1000) + 16 * 1024
