"""Whole programs compiled by the compiler facade (awgtool compile) into program images, read with
pyelftools."""

import io
import json
import struct
import zlib

import pytest
from elftools.elf.elffile import ELFFile

import awgtool

TARGETS = {
    "vosket": {"base": 0x80000000, "tag": b"vosk", "bitstream": 59846, "words": 8192},
    "talumbo": {"base": 0xD0000000, "tag": b"talu", "bitstream": 38322, "words": 1024},
}
NAMED_SECTIONS = [".filename", ".c", ".asm", ".linenr", ".nodes", ".channels", ".timing", ".waveforms",
                  ".arguments", ".version_json", ".version_bin"]


def image(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, ELFFile(io.BytesIO(data))


def section(elf, name):
    return elf.get_section_by_name(name).data()


def compiled(tmp_path, source, **options):
    """The answer and the image's ELF file of a compilation that must succeed."""
    out = str(tmp_path / "p.elf")
    answer = awgtool.compile_program(out, source, **options)
    assert "error" not in answer, answer
    assert answer["written"]
    return answer, image(out)[1]


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_empty_program_image(tmp_path, target):
    t = TARGETS[target]
    out = str(tmp_path / "p.elf")
    answer = awgtool.compile_program(out, "", target=target)
    assert answer["messages"] == "" and answer["written"]
    data, elf = image(out)
    assert len(data) % 4 == 0
    assert elf.elfclass == 32 and elf.little_endian
    assert elf.header.e_type == "ET_EXEC" and elf.header.e_machine == "EM_NONE"
    assert elf.header.e_ident["EI_OSABI"] == "ELFOSABI_SYSV"
    names = [s.name for s in elf.iter_sections()]
    assert names == ["", ".shstrtab", ".text"] + NAMED_SECTIONS
    text = elf.get_section_by_name(".text")
    assert text["sh_flags"] == 6 and text["sh_addralign"] == 64
    for name in NAMED_SECTIONS:
        s = elf.get_section_by_name(name)
        assert s["sh_type"] == "SHT_PROGBITS" and s["sh_flags"] == 0 and s["sh_addralign"] == 4, name
    assert section(elf, ".version_bin") == struct.pack("<I4sII", 63834, t["tag"], t["bitstream"], 0)
    assert section(elf, ".version_json") == (
        '{"compiler":"63834","target":"%s","bitstream":"%d"}' % (target, t["bitstream"])).encode()
    assert section(elf, ".arguments") == b'{"destination":"' + out.replace("/", "\\/").encode() + b'","waves":""}'
    assert json.loads(section(elf, ".arguments")) == {"destination": out, "waves": ""}
    assert section(elf, ".filename") == b"p.elf"
    assert section(elf, ".c") == b""
    assert section(elf, ".timing") == b""
    assert section(elf, ".waveforms") == b'{"waveforms":""}'
    assert section(elf, ".nodes") == b""
    assert section(elf, ".channels") == struct.pack("<II", 0, 0)
    words = len(text.data()) // 4
    assert len(text.data()) == 4 * words and words > 0
    assert len(section(elf, ".linenr")) == 16 * words
    # The listing has one line per word, the end sequence last.
    assert section(elf, ".asm").decode().splitlines()[-3:] == ["\twwvf", "\tnop", "\tend"]
    loads = [s for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"]
    assert len(loads) == 1
    assert loads[0]["p_flags"] == 5 and loads[0]["p_vaddr"] == loads[0]["p_paddr"] == elf.header.e_entry
    assert text["sh_addr"] == elf.header.e_entry
    # Behind the waveform table's header.
    assert elf.header.e_entry == t["base"] + 128


def test_line_table_and_source(tmp_path):
    source = "wait(5);\n\nsetTrigger(1);\n"
    _, elf = compiled(tmp_path, source)
    assert section(elf, ".c") == source.encode()
    words = len(section(elf, ".text")) // 4
    table = list(struct.iter_unpack("<4i", section(elf, ".linenr")))
    assert len(table) == words
    assert [row[:2] for row in table] == [(i, i) for i in range(words)]
    listing = section(elf, ".asm").decode().splitlines()
    # Each word points at its line of the listing and at its source line.
    assert [listing[row[2] - 1].split()[0] for row in table] == [
        line.split()[0] for line in listing if not line.endswith(":")]
    assert [row[3] for row in table if row[3] > 0] == [1, 1, 3, 3]


def test_node_writes(tmp_path):
    _, elf = compiled(tmp_path, 'setDouble("oscs/0/freq", 1e6);\nsetDouble("oscs/0/freq", 1e6);')
    assert section(elf, ".nodes") == struct.pack("<II", 0x1400, 2)


def program_words(n):
    return "waitWave();\n" * n


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_programs_beyond_the_targets_limit(tmp_path, target):
    limit = TARGETS[target]["words"]
    framing = len(section(compiled(tmp_path, "", target=target)[1], ".text")) // 4
    _, elf = compiled(tmp_path, program_words(limit - framing), target=target)
    assert len(section(elf, ".text")) == 4 * limit
    out = str(tmp_path / "large.elf")
    answer = awgtool.compile_program(out, program_words(limit - framing + 1), target=target)
    assert answer["error"] == "Compiler error while generating assembly"
    assert answer["messages"] == (
        "Compiler Error: program is too large to fit into memory - has %d instructions, maximum is %d\n"
        % (limit + 1, limit))
    assert not answer["written"]


def test_failed_compilations_leave_no_image(tmp_path):
    out = str(tmp_path / "p.elf")
    answer = awgtool.compile_program(out, "wait(1);\nwait(1) wait(2);")
    assert answer["error"] == "Syntax error while parsing sequence"
    assert answer["messages"] == "Compiler Error (line: 2): syntax error, unexpected IDENTIFIER, expecting ';'\n"
    assert not answer["written"]
    # More registers than the device has, without the optimiser's register pass: the assembler's report ends
    # the messages and the compilation fails.
    many = "".join("var v%d = getUserReg(0);\nsetUserReg(1, v%d);\n" % (i, i) for i in range(9))
    answer = awgtool.compile_program(out, many, optimize=0)
    assert answer["error"] == "Syntax error while assembling machine code"
    assert answer["messages"].startswith("Assembler Error (line: ")
    assert answer["messages"].endswith("): register does not exist\n")
    assert not answer["written"]


@pytest.mark.parametrize("source, messages", [
    ("void f(const a) {} void f(var b) {}",
     "Warning (line: 1): function 'void f(const)' is empty\n"
     "Compiler Error (line: 1): tried to define 'f' but it is already defined\n"),
    ("var g() {wait(1);}", "Compiler Error (line: 1): function 'g' reaches end without returning a var\n"),
    ('void f(const a) { wait(a); }\nf("s");',
     "Compiler Error (line: 2): function 'f(string)' not found, possible alternatives are\n"
     "Compiler Error (line: 2): \tf(const)\n"),
    ("void g(const k) { wait(k); }\nvoid h(const m) {\n  g(m);\n}\nconst x = log(0.5);\nh(x);",
     "Compiler Error (line: 6): wait expects a positive argument\n"),
])
def test_function_errors(tmp_path, source, messages):
    answer = awgtool.compile_program(str(tmp_path / "p.elf"), source)
    assert answer["error"] == "Compiler error while evaluating sequence"
    assert answer["messages"] == messages
    assert not answer["written"]


def test_functions_are_inlined(tmp_path):
    answer, elf = compiled(tmp_path, "const f(const a) { return a << 1; }\n"
                                     "var g(var b) { return b; }\n"
                                     "setUserReg(1, f(3));\n"
                                     "setUserReg(2, g(getUserReg(0)));\n"
                                     "setUserReg(3, g(4));")
    assert answer["messages"] == ""
    listing = section(elf, ".asm").decode()
    assert "\taddi R1, R0, 6\n\tst R1, 1\n" in listing
    assert "\taddi R1, R0, 4\n" in listing


def test_waveform_paths(tmp_path):
    folder = tmp_path / "waves"
    folder.mkdir()
    (folder / "w.csv").write_text("0.5\n")
    missing = str(tmp_path / "missing")
    answer, elf = compiled(tmp_path, "", waves=[str(folder), missing])
    assert answer["messages"] == "Warning: waveform '%s' does not exist\n" % missing
    arguments = json.loads(section(elf, ".arguments"))
    assert arguments["waves"] == [str(folder), missing]
    # A waveform nobody plays is not in the image.
    assert section(elf, ".waveforms") == b'{"waveforms":""}'


def test_source_files(tmp_path):
    source = "wait(5);\r\nwaitWave();\r\n"
    path = tmp_path / "prog.seqc"
    path.write_bytes(source.encode())
    out = str(tmp_path / "out" / "p.elf")
    (tmp_path / "out").mkdir()
    answer = awgtool.compile_program(out, file=str(path))
    assert answer["written"] and answer["messages"] == ""
    _, elf = image(out)
    assert section(elf, ".c") == source.encode()
    assert section(elf, ".filename") == b"p.elf"
    assert list(json.loads(section(elf, ".arguments"), object_pairs_hook=list)) == [
        ("destination", out), ("source", str(path)), ("waves", "")]
    missing = str(tmp_path / "missing.seqc")
    answer = awgtool.compile_program(out, file=missing)
    assert answer["error"] == "Input file '%s' does not exist" % missing


def test_timing_compression_and_annotation(tmp_path):
    source = "wait(5);\nsetTrigger(1);\n"
    _, plain = compiled(tmp_path, source)
    _, elf = compiled(tmp_path, source, timing=True, compress=True, annotate=True)
    timing = json.loads(section(elf, ".timing"))
    assert [e["type"] for e in timing["elements"]] == ["start", "inst", "inst", "end"]
    assert [e["code"] for e in timing["elements"]][1:3] == ["wait(5)", "setTrigger(1)"]
    assert all("delay" in link for link in timing["links"])
    packed = section(elf, ".c")
    assert packed[0] == 0x78
    assert zlib.decompress(packed) == source.encode()
    listing = zlib.decompress(section(elf, ".asm")).decode()
    assert "// wait(5);" in listing and "// setTrigger(1);" in listing
    assert listing.count("//") == 2
    assert [line.split("//")[0].rstrip() for line in listing.splitlines()] == \
        section(plain, ".asm").decode().splitlines()
