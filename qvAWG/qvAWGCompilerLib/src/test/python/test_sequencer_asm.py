"""The assembly interpreter the compiler tests check compiled code with:
each instruction kind on 32-bit registers, branches, the trace of stores
and refused instructions."""

import pytest

import sequencer_asm

RUNS = [
    # (program, inputs, the word the program leaves at address 2)
    ("addi R1, R0, -1\nst R1, 2", {}, 0xFFFFFFFF),
    ("addi R1, R0, 1\naddiu R1, R1, 2\nst R1, 2", {}, 0x2001),
    ("ld R1, 0\nandi R2, R1, 6\nst R2, 2", {0: 0xFFFFFFFC}, 4),
    ("ld R1, 0\nori R2, R1, 3\nst R2, 2", {0: 8}, 11),
    ("addi R1, R0, 1\nxnori R2, R1, -2\nst R2, 2", {}, 0),
    ("addi R1, R0, 0\nxnori R2, R1, -2\nst R2, 2", {}, 1),
    ("ld R1, 0\nld R2, 1\naddr R1, R2\nst R1, 2", {0: 0xFFFFFFFF, 1: 2}, 1),
    ("ld R1, 0\nld R2, 1\nsubr R1, R2\nst R1, 2", {0: 1, 1: 2}, 0xFFFFFFFF),
    ("ld R1, 0\nld R2, 1\nandr R1, R2\nst R1, 2", {0: 12, 1: 10}, 8),
    ("ld R1, 0\nld R2, 1\norr R1, R2\nst R1, 2", {0: 12, 1: 10}, 14),
    ("ld R1, 0\nssl R1, R1\nst R1, 2", {0: 0x80000003}, 6),
    ("ld R1, 0\nssr R1, R0\nst R1, 2", {0: 0x80000000}, 0xC0000000),
    # R0 reads 0 whatever was written to it.
    ("addi R0, R0, 5\naddi R1, R0, 0\nst R1, 2", {}, 0),
]


@pytest.mark.parametrize("program, inputs, word", RUNS, ids=[p.split("\n")[-2] for p, _, _ in RUNS])
def test_instructions_on_32_bit_registers(program, inputs, word):
    assert sequencer_asm.run(program, inputs).stored[2] == word


BRANCHES = [
    ("brz", 0, True), ("brz", 1, False),
    ("brnz", 0, False), ("brnz", 0x80000000, True),
    ("brgz", 1, True), ("brgz", 0, False), ("brgz", 0x80000000, False),
]


@pytest.mark.parametrize("mnemonic, word, taken", BRANCHES)
def test_branches(mnemonic, word, taken):
    program = "ld R1, 0\n%s R1, skip3\naddi R2, R0, 1\nskip3:\nst R2, 2\nend\nst R1, 3" % mnemonic
    done = sequencer_asm.run(program, {0: word})
    assert done.stored[2] == (0 if taken else 1)
    # end stops the run.
    assert 3 not in done.stored


def test_stores_are_traced_in_the_order_they_ran():
    program = "// a comment\naddi R1, R0, 3\nloop1:\nst R1, 5\naddi R1, R1, -1\nbrgz R1, loop1\nnop\ntrap\nwwvf"
    assert sequencer_asm.run(program).trace == [("st", 5, 3), ("st", 5, 2), ("st", 5, 1)]


def test_trigger_waits_are_traced_and_jmp_jumps():
    program = "addiu R1, R0, 131072\njmp over2\nst R1, 4\nover2:\nwtrig R1, R1\nst R1, 5"
    assert sequencer_asm.run(program).trace == [("wtrig", 536870912), ("st", 5, 536870912)]


def test_refusals():
    with pytest.raises(ValueError, match="cannot run irpt"):
        sequencer_asm.run("irpt")
    with pytest.raises(AssertionError, match="no end after 50 steps"):
        sequencer_asm.run("spin1:\nbrz R0, spin1", max_steps=50)


FINDS = [
    (["addi t, x, -4", "brgz t, false#"], {"t": "R3", "x": "R1", "false#": "false7"}),
    # The same placeholder is the same register.
    (["addi t, t, -4"], None),
    (["addi t, x, -4", "brgz x, false#"], None),
    (["addi t, x, -4", "addi x, R0, 1"], {"t": "R3", "x": "R1"}),
    # Different placeholders may name the same register.
    (["addi t, x, -4", "addi r, R0, 1"], {"t": "R3", "x": "R1", "r": "R1"}),
    (["addi t, x, -4", "brgz t, true#"], None),
    (["false#:", "addi r, R0, 1"], {"false#": "false7", "r": "R4"}),
]


@pytest.mark.parametrize("pattern, names", FINDS)
def test_find(pattern, names):
    text = "\taddi R3, R1, -4\n\tbrgz R3, false7\nfalse7:\n\taddi R4, R0, 1\n\taddi R3, R1, -4\n\taddi R1, R0, 1\n"
    assert sequencer_asm.find(text, pattern) == names
