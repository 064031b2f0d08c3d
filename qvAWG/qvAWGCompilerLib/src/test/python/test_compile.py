"""Whole programs compiled by the compiler facade (awgtool compile) into program images, read with
pyelftools."""

import io
import json
import re
import struct
import zlib

import numpy as np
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


@pytest.mark.parametrize("doubled", ["a << 1", "a * 2"])
def test_functions_are_inlined(tmp_path, doubled):
    answer, elf = compiled(tmp_path, "const f(const a) { return " + doubled + "; }\n"
                                     "var g(var b) { return b; }\n"
                                     "setUserReg(1, f(3));\n"
                                     "setUserReg(2, g(getUserReg(0)));\n"
                                     "setUserReg(3, g(4));")
    assert answer["messages"] == ""
    listing = section(elf, ".asm").decode()
    assert "\taddi R1, R0, 6\n\tst R1, 1\n" in listing
    assert "\taddi R1, R0, 4\n" in listing


def test_each_call_returns_through_its_own_label_and_register(tmp_path):
    _, elf = compiled(tmp_path, "var f(var a) { wait(a); return a; }\n"
                                "setUserReg(1, f(getUserReg(0)));\n"
                                "setUserReg(2, f(getUserReg(1)));", optimize="0")
    listing = section(elf, ".asm").decode()
    returns = re.findall(r"\taddi (R\d+), R\d+, 0\n\tjmp (ret\d+)\n\2:\n\tst \1, (\d)\n", listing)
    assert [(label, user) for _, label, user in returns] == [("ret0", "1"), ("ret1", "2")]
    assert returns[0][0] != returns[1][0]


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
    path = tmp_path / "prog.seq"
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
    missing = str(tmp_path / "missing.seq")
    answer = awgtool.compile_program(out, file=missing)
    assert answer["error"] == "Input file '%s' does not exist" % missing
    # A path that exists but cannot be read is no empty program.
    answer = awgtool.compile_program(str(tmp_path / "out" / "q.elf"), file=str(tmp_path))
    assert answer["error"] == "Input file '%s' does not exist" % tmp_path
    assert not answer["written"]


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


def gauss_words(n, position, width, bits):
    """The gauss formula in numpy as the device words of the target."""
    i = np.arange(n)
    samples = np.exp(-((i - position) ** 2) / (2.0 * width * width))
    field = {14: 8191, 16: 32767}[bits]
    value = (np.sign(samples) * np.floor(np.abs(samples) * field + 0.5)).astype(np.int64)
    return ((value << (16 - bits)) & 0xFFFF).astype(np.uint16)


@pytest.mark.parametrize("target, bits", [("vosket", 16), ("talumbo", 14)])
def test_a_generated_waveform_in_the_image(tmp_path, target, bits):
    base = TARGETS[target]["base"]
    _, elf = compiled(tmp_path, "wave w = gauss(64, 32, 8); playWave(w);", target=target)
    waves = [s for s in elf.iter_sections() if s.name.startswith(".wf_")]
    assert len(waves) == 1
    assert re.fullmatch(r"\.wf___gauss_1_\d+", waves[0].name)
    assert np.frombuffer(waves[0].data(), "<u2").tolist() == gauss_words(64, 32, 8, bits).tolist()
    loads = [s for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"]
    assert [(s["p_flags"], s["p_vaddr"]) for s in loads] == [(4, base + 128), (5, elf.header.e_entry)]
    assert loads[0]["p_memsz"] == 128
    # The program lies behind the waveform.
    assert elf.header.e_entry >= base + 128 + 128
    assert elf.get_section_by_name(".text")["sh_addr"] == elf.header.e_entry
    record = json.loads(section(elf, ".waveforms"))["waveforms"][0]
    assert record["name"] == waves[0].name[4:]
    assert (record["function"], record["length"], record["channels"]) == ("gauss(64, 32, 8)", "64", "1")
    assert b"\n" not in section(elf, ".waveforms")


def test_no_two_segments_overlap(tmp_path):
    plays = "".join("playWave(gauss(128, 64, %d));\n" % (8 + i) for i in range(12))
    _, elf = compiled(tmp_path, plays)
    spans = sorted((s["p_vaddr"], s["p_vaddr"] + s["p_memsz"]) for s in elf.iter_segments())
    assert len(spans) == 13
    assert all(end <= start for (_, end), (start, _) in zip(spans, spans[1:]))
    assert spans[-1][0] == elf.header.e_entry


def test_waveform_files_of_a_folder(tmp_path):
    one, two, raw = tmp_path / "one", tmp_path / "two", tmp_path / "raw"
    for folder in (one, two, raw):
        folder.mkdir()
    (one / "w.csv").write_text("0.5\n" * 64)
    (two / "w.csv").write_text("0.25\n" * 64)
    (one / "W.CSV").write_text("0.5\n" * 64)
    (raw / "short.bin").write_bytes(struct.pack("<2H", 0x4000, 0xC001) + b"\x7f")
    out = str(tmp_path / "p.elf")
    answer = awgtool.compile_program(out, 'playWave("w");', waves=[str(one), str(two)])
    assert answer["messages"] == "Warning (line: 1): wave w is not unique, %s used\n" % (one / "w.csv")
    _, elf = image(out)
    assert np.frombuffer(section(elf, ".wf_w"), "<u2").tolist() == [0x4000] * 64
    # Extensions are case-sensitive: W.CSV is no waveform.
    answer = awgtool.compile_program(out, 'playWave("W");', waves=[str(one)])
    assert answer["messages"] == "Compiler Error (line: 1): waveform 'W' does not exist\n"
    # Device words, the odd last byte left out.
    _, elf = compiled(tmp_path, 'playWave("short");', waves=[str(raw)])
    record = json.loads(section(elf, ".waveforms"))["waveforms"][0]
    assert (record["name"], record["length"], record["filename"]) == ("short", "2", str(raw / "short.bin"))
    assert np.frombuffer(section(elf, ".wf_short"), "<u2").tolist() == [0x4000, 0xC001]


@pytest.mark.parametrize("target", ["talumbo", "vosket"])
@pytest.mark.parametrize("source, error, lines", [
    ("repeat(s);", "Compiler error while evaluating sequence",
     ["Compiler Error (line: 1): tried to access unknown variable 's'",
      "Compiler Error (line: 1): repeat expects a var or const argument"]),
    ("wait(1);\nvar x = 0b%s;" % ("1" * 65), "Syntax error while parsing sequence",
     ["Compiler Error (line: 2): value 0b%s out of range for 64 digits" % ("1" * 65)]),
    ("wave w = zeros(1073741824);", "Compiler error while evaluating sequence",
     ["Compiler Error (line: 1): argument 1 (length) of zeros out of range, positive overflow"]),
])
def test_hostile_programs_fail_with_the_compilers_message(tmp_path, target, source, error, lines):
    answer = awgtool.compile_program(str(tmp_path / "out.elf"), source, target=target)
    assert answer["error"] == error
    assert answer["messages"].split("\n")[:len(lines)] == lines
    assert not answer["written"]
