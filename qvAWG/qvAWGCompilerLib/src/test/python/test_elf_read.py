"""The ELF reader's view of written images, foreign files and crafted ones."""

import struct

import numpy as np
import pytest

import awgtool

BASE = 0x80000000
NOT_ELF = "ELF Expection : '{}' is not a valid ELF file"
UNSUPPORTED = "ELF Expection : Unsupported binary file format\n"


@pytest.fixture
def image(tmp_path):
    """A program image: two waveforms, code, a line-number table, the
    compiler's named sections; returns the path, the steps and the words."""
    linenr = struct.pack("<8I", 0, 0, 1, 3, 1, 1, 2, 4)
    steps = [
        awgtool.entry(BASE),
        awgtool.wave("a", 1, BASE, np.linspace(-1, 1, 32)),
        awgtool.wave("b", 2, BASE + 0x40, np.linspace(1, -1, 16), [1, 0] * 8),
        awgtool.entry(BASE + 0x80),
        awgtool.code([7, 8, 9, 10]),
        awgtool.section(".filename", b"p.seq"),
        awgtool.section(".linenr", linenr),
        awgtool.section(".timing"),
        awgtool.section(".version_bin", struct.pack("<2I", 1, 2)),
    ]
    path = tmp_path / "p.elf"
    answer = awgtool.elf_write(2, steps, path)
    assert answer["saved"]
    return path, steps, answer["deviceWords"]


def test_everything_written_reads_back_equal(image):
    path, steps, words = image
    info = awgtool.elf_info(path)
    by_name = {s["name"]: s for s in info["sections"]}
    for step in steps:
        if "section" in step:
            assert by_name[step["section"]]["hex"] == step["hex"]
            assert by_name[step["section"]]["type"] == 1
    assert info["code"] == {"address": BASE + 0x80, "words": [7, 8, 9, 10]}
    assert info["wave"] == {"address": BASE, "words": words["a"]}
    assert by_name[".wf_b"]["hex"] == np.array(words["b"], "<u2").tobytes().hex()
    assert info["waveSections"] == [".wf_a", ".wf_b"]
    assert info["lowestAddress"] == BASE
    assert info["memorySpan"] == 0x80 + 16
    assert info["lineNumbers"] == [[0, 1, 3], [1, 2, 4]]


@pytest.mark.parametrize("name,expected", [
    (".version_bin", "0100000002000000"),
    ("", ""),
    (".wf", None),
    ("x", None),
])
def test_section_by_name(image, name, expected):
    path, _, _ = image
    found = awgtool.elf_info(path, name)["section"]
    if expected is None:
        assert found == "ELF Expection : section '{}' not found".format(name)
    else:
        assert found["name"] == name and found["hex"] == expected


def test_wave_sections_are_those_named_wf(tmp_path):
    path = tmp_path / "n.elf"
    awgtool.elf_write(2, [awgtool.section(n, b"\1\0") for n in (".waveforms", ".wfx", ".wf", ".w")], path)
    info = awgtool.elf_info(path)
    assert info["waveSections"] == [".wfx", ".wf"]
    assert info["wave"] == {"address": 0, "words": [1]}
    assert info["code"] == {"address": 0, "words": []}
    assert info["memorySpan"] == 1 and info["lowestAddress"] == 2**64 - 1
    assert info["lineNumbers"] == "ELF Expection : section '.linenr' not found"


def test_line_numbers_of_a_partial_entry(tmp_path):
    path = tmp_path / "l.elf"
    awgtool.elf_write(2, [awgtool.section(".linenr", struct.pack("<5I", 9, 1, 2, 3, 4))], path)
    assert awgtool.elf_info(path)["lineNumbers"] == [[1, 2, 3]]


def test_foreign_and_broken_files(tmp_path, image):
    text = tmp_path / "t.txt"
    text.write_text("not an image\n")
    magic = tmp_path / "m.elf"
    magic.write_bytes(b"\x7fELF")
    big = tmp_path / "big.elf"
    data = bytearray(image[0].read_bytes())
    data[5] = 2
    big.write_bytes(bytes(data))
    cases = [
        (text, NOT_ELF.format(text)),
        (tmp_path / "missing.elf", NOT_ELF.format(tmp_path / "missing.elf")),
        (tmp_path, NOT_ELF.format(tmp_path)),
        ("/bin/ls", UNSUPPORTED),
        (big, UNSUPPORTED),
        (magic, UNSUPPORTED),
    ]
    for path, message in cases:
        assert awgtool.elf_info(path) == {"error": message}, path


def header_field(fmt, offset, value):
    def mutate(data):
        struct.pack_into(fmt, data, offset, value)
    return mutate


def section_field(index, field, value):
    # Section header fields: name, type, flags, addr, offset, size, ...
    def mutate(data):
        shoff = struct.unpack_from("<I", data, 32)[0]
        struct.pack_into("<I", data, shoff + 40 * index + 4 * field, value)
    return mutate


CRAFTED = {
    "section table past the end": header_field("<I", 32, 0xFFFFFF00),
    "too many sections": header_field("<H", 48, 0xFFFF),
    "short section entries": header_field("<H", 46, 8),
    "name table index past the table": header_field("<H", 50, 40),
    "extended name table index": header_field("<H", 50, 0xFFFF),
    "program table past the end": header_field("<I", 28, 0xFFFFFFF0),
    "too many segments": header_field("<H", 44, 0xFFFF),
    "section offset past the end": section_field(4, 4, 0xFFFFFFF0),
    "section size past the end": section_field(4, 5, 0x7FFFFFFF),
    "offset plus size wraps": section_field(4, 5, 0xFFFFFFFF),
    "name offset past the name table": section_field(3, 0, 0xFFFF),
    "name table without a final zero": section_field(1, 5, 3),
}


@pytest.mark.parametrize("mutate", CRAFTED.values(), ids=CRAFTED.keys())
def test_crafted_files_are_refused(tmp_path, image, mutate):
    data = bytearray(image[0].read_bytes())
    mutate(data)
    path = tmp_path / "crafted.elf"
    path.write_bytes(bytes(data))
    assert awgtool.elf_info(path) == {"error": NOT_ELF.format(path)}


def test_truncated_files_are_refused(tmp_path, image):
    data = image[0].read_bytes()
    path = tmp_path / "cut.elf"
    for length in [16, 20, 51, 52, 100, 200, len(data) // 2, len(data) - 1]:
        path.write_bytes(data[:length])
        assert awgtool.elf_info(path) == {"error": NOT_ELF.format(path)}, length
