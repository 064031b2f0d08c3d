"""Runs the assembly text of a compiled program on 32-bit registers, R0
reading 0, and matches stretches of it against code patterns.

    done = sequencer_asm.run(text, {0: x, 1: y})  # done.stored: {address: word}; done.trace: [("st", 2, word), ...]
    sequencer_asm.find(text, ["addi t, x, -4", "brgz t, L"])  # {placeholder: name} or None

The register arithmetic, logic and branches the compiler emits for
expressions and control flow run as the sequencer runs them; "ld" reads and
"st" writes addresses, which is how a program takes its inputs and hands
back its results, and every "st" is recorded in the trace, as is every
"wtrig" with the word of its register (the wait on a trigger). "jmp" jumps.
Instructions that do not touch registers (waveform waits, nop, trap) pass;
"end" stops.
An instruction of another kind is refused, so code the interpreter does not
know never passes unnoticed; OPERATIONS takes one more entry per kind.
"""

import re

MASK = 0xFFFFFFFF


def signed(word):
    word &= MASK
    return word - (1 << 32) if word & 0x80000000 else word


def lines(text):
    """The instruction and label lines of an assembly text, without comments."""
    return [line.strip() for line in text.splitlines() if line.strip() and not line.strip().startswith("//")]


def _split(line):
    mnemonic, _, rest = line.partition(" ")
    return mnemonic, [operand.strip() for operand in rest.split(",")] if rest else []


def _register(operand):
    assert re.fullmatch(r"R\d+", operand), operand
    return int(operand[1:])


class Run:
    """A program run: registers, the words at the addresses (the inputs
    given and what the program stored) and the trace of recorded
    instructions in the order they ran."""

    def __init__(self, text, user):
        self.program = lines(text)
        self.labels = {line[:-1]: i for i, line in enumerate(self.program) if line.endswith(":")}
        self.registers = {}
        self.stored = dict(user or {})
        self.trace = []
        self.pc = 0
        self.ended = False

    def read(self, operand):
        return 0 if _register(operand) == 0 else self.registers.get(_register(operand), 0)

    def write(self, operand, value):
        self.registers[_register(operand)] = value & MASK

    def jump(self, label):
        self.pc = self.labels[label]


def _immediate(operation):
    def run(machine, target, source, value):
        machine.write(target, operation(machine.read(source), int(value, 0) & MASK))

    return run


def _accumulate(operation):
    def run(machine, target, source):
        machine.write(target, operation(machine.read(target), machine.read(source)))

    return run


def _branch(taken):
    def run(machine, register, label):
        if taken(machine.read(register)):
            machine.jump(label)

    return run


def _load(machine, target, address):
    machine.write(target, machine.stored.get(int(address, 0), 0))


def _store(machine, source, address):
    word = machine.read(source)
    machine.stored[int(address, 0)] = word
    machine.trace.append(("st", int(address, 0), word))


def _wait_trigger(machine, register, _):
    machine.trace.append(("wtrig", machine.read(register)))


def _stop(machine):
    machine.ended = True


def _pass(machine, *operands):
    pass


OPERATIONS = {
    "addi": _immediate(lambda s, v: s + v),
    "addiu": _immediate(lambda s, v: s + (v << 12)),
    "andi": _immediate(lambda s, v: s & v),
    "ori": _immediate(lambda s, v: s | v),
    "xnori": _immediate(lambda s, v: ~(s ^ v)),
    "addr": _accumulate(lambda a, b: a + b),
    "subr": _accumulate(lambda a, b: a - b),
    "andr": _accumulate(lambda a, b: a & b),
    "orr": _accumulate(lambda a, b: a | b),
    # The shifts move their first register by one place; the second names it
    # again (or R0) and is not read.
    "ssl": lambda machine, register, _: machine.write(register, machine.read(register) << 1),
    "ssr": lambda machine, register, _: machine.write(register, signed(machine.read(register)) >> 1),
    "brz": _branch(lambda r: r == 0),
    "brnz": _branch(lambda r: r != 0),
    "brgz": _branch(lambda r: signed(r) > 0),
    "jmp": lambda machine, label: machine.jump(label),
    "ld": _load,
    "st": _store,
    "wtrig": _wait_trigger,
    "end": _stop,
    "nop": _pass,
    "wwvf": _pass,
    "cwvf": _pass,
    "trap": _pass,
}


def run(text, user=None, max_steps=100000):
    """Runs the text from its first line, with the words at addresses given
    by user, until "end" or its last line."""
    machine = Run(text, user)
    steps = 0
    while machine.pc < len(machine.program) and not machine.ended:
        line = machine.program[machine.pc]
        machine.pc += 1
        if line.endswith(":"):
            continue
        steps += 1
        assert steps <= max_steps, "no end after %d steps" % max_steps
        mnemonic, operands = _split(line)
        if mnemonic not in OPERATIONS:
            raise ValueError("cannot run " + line)
        OPERATIONS[mnemonic](machine, *operands)
    return machine


def find(text, pattern):
    """Where the pattern lines occur one after the other in the text, the
    names its placeholders stand for, or None when the pattern is nowhere.
    A single lower-case letter stands for a register, a word ending in "#"
    for a label of that prefix ("end#" for end7); the same placeholder is the
    same name throughout. Different placeholders may name the same register,
    as the register optimiser reuses a register once its value is dead."""
    program = lines(text)
    for start in range(len(program) - len(pattern) + 1):
        names = {}
        if all(_match(program[start + i], line, names) for i, line in enumerate(pattern)):
            return names
    return None


def _match(line, pattern, names):
    tokens = re.split(r"([ ,:]+)", line)
    wanted = re.split(r"([ ,:]+)", pattern)
    if len(tokens) != len(wanted):
        return False
    for token, want in zip(tokens, wanted):
        if re.fullmatch(r"[a-z]", want):
            fits = re.fullmatch(r"R\d+", token)
        elif want.endswith("#"):
            fits = re.fullmatch(re.escape(want[:-1]) + r"\d+", token)
        else:
            fits = token == want
            want = None
        if not fits:
            return False
        if want is not None and names.setdefault(want, token) != token:
            return False
    return True
