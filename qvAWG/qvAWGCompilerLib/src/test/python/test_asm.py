"""Assembler text through awgtool: words, listing, error report and the
program image, read by readelf, objdump and pyelftools."""

import io
import re
import subprocess

import pytest
from elftools.elf.elffile import ELFFile

import awgtool

PROGRAM = "ADDI r1, R0, 0x10\nloop: brz R1, loop"


def binutils(*args):
    done = subprocess.run(args, check=True, capture_output=True, text=True)
    assert done.stderr == ""
    return done.stdout


@pytest.fixture
def assembled(tmp_path):
    source = tmp_path / "prog.asm"
    source.write_text(PROGRAM)
    image = tmp_path / "prog.elf"
    return awgtool.assemble(source, image), image


def test_words_and_listing(assembled):
    answer, _ = assembled
    assert answer["words"] == [0x41000010, 0xF3100001, 0]
    assert answer["listing"].splitlines() == [
        "00000000: 41000010 ADDI r1, R0, 0x10",
        "loop",
        "00000001: f3100001 loop: brz R1, loop",
        "00000002: 00000000 \tend",
    ]
    assert answer["report"] == ""


def test_image_as_binutils_and_pyelftools_read_it(assembled):
    _, image = assembled
    header = binutils("readelf", "-h", "-W", str(image))
    assert re.search(r"Type:\s+EXEC", header)
    assert re.search(r"Entry point address:\s+0x80\b", header)
    dump = binutils("objdump", "-s", "-j", ".text", str(image))
    assert re.search(r"^\s*0080 10000041 010010f3 00000000", dump, re.M)

    with open(image, "rb") as f:
        elf = ELFFile(io.BytesIO(f.read()))
    names = [s.name for s in elf.iter_sections() if s.name]
    assert names.index(".text") < names.index(".comment") < names.index(".filename") < names.index(".asm")
    assert elf.get_section_by_name(".text")["sh_addr"] == 0x80
    assert re.fullmatch(rb"QV AWG Assembler Version \d\d\.\d\d", elf.get_section_by_name(".comment").data())
    assert elf.get_section_by_name(".filename").data() == b"prog.asm"
    assert elf.get_section_by_name(".asm").data() == PROGRAM.encode()


def test_errors_leave_no_image(tmp_path):
    source = tmp_path / "bad.asm"
    source.write_text("addi R1, R0, 0x100000\nst R0, 1024\nfoo\n")
    image = tmp_path / "bad.elf"
    answer = awgtool.assemble(source, image, "talumbo")
    report = ("Assembler Error (line: 3): unknown command: foo\n"
              "Assembler Error (line: 1): value 1048576 out of range for 20 digits\n"
              "Assembler Error (line: 2): user register does not exist, just 1024 registers available\n")
    assert answer["error"] == "Syntax error while assembling machine code"
    assert answer["report"] == report
    assert answer["printed"] == report + "\n"
    assert not image.exists()


def test_missing_source(tmp_path):
    missing = tmp_path / "none.asm"
    answer = awgtool.assemble(missing, tmp_path / "x.elf")
    assert answer["error"] == f"Input file '{missing}' does not exist"
