"""Program images and cache files from the ELF writer, read by readelf,
objdump and pyelftools."""

import io
import os
import re
import struct
import subprocess

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

import awgtool

BASE = 0x80000000
CODE = [0x40100005, 0xF7000000, 0x00000000]


def tool(*args):
    """Standard output of a binutils program, which must have no warning."""
    done = subprocess.run(args, check=True, capture_output=True, text=True)
    assert done.stderr == ""
    return done.stdout


def elf_file(path):
    with open(path, "rb") as f:
        data = f.read()
    return ELFFile(io.BytesIO(data))


@pytest.fixture
def program_image(tmp_path):
    """Waveform "a" (one channel, 64 samples), "b" (two channels, 32 frames),
    three code words and two named sections, the second empty."""
    rng = np.random.default_rng(7)
    a = rng.uniform(-1, 1, 64)
    b = rng.uniform(-1, 1, 64)
    path = tmp_path / "prog.elf"
    answer = awgtool.elf_write(2, [
        awgtool.entry(BASE),
        awgtool.wave("a", 1, BASE, a),
        awgtool.wave("b", 2, BASE + 0x80, b),
        awgtool.entry(BASE + 0x100),
        awgtool.code(CODE),
        awgtool.section(".filename", b"pulse.seq"),
        awgtool.section(".timing"),
    ], path)
    assert answer["saved"]
    return path, answer["deviceWords"]


def readelf_header(path):
    return dict(re.findall(r"^\s+([^:]+):\s+(.*?)\s*$", tool("readelf", "-h", "-W", path), re.M))


def readelf_sections(path):
    rows = re.findall(r"^\s+\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)"
                      r"\s+([0-9a-f]+)\s+([A-Z]*)\s+(\d+)\s+(\d+)\s+(\d+)\s*$",
                      tool("readelf", "-S", "-W", path), re.M)
    return [{"name": r[1], "type": r[2], "addr": int(r[3], 16), "off": int(r[4], 16), "size": int(r[5], 16),
             "flags": r[7], "align": int(r[10])} for r in rows]


def readelf_loads(path):
    rows = re.findall(r"^\s+LOAD\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)"
                      r"\s+0x([0-9a-f]+)\s+(.{3})\s+0x([0-9a-f]+)\s*$",
                      tool("readelf", "-l", "-W", path), re.M)
    return [{"off": int(r[0], 16), "vaddr": int(r[1], 16), "paddr": int(r[2], 16), "filesz": int(r[3], 16),
             "memsz": int(r[4], 16), "flags": r[5].strip(), "align": int(r[6], 16)} for r in rows]


def test_header_as_readelf_shows_it(program_image):
    path, _ = program_image
    h = readelf_header(path)
    assert h["Class"] == "ELF32"
    assert h["Data"] == "2's complement, little endian"
    assert h["OS/ABI"] == "UNIX - System V"
    assert h["Type"].startswith("EXEC")
    assert h["Machine"] == "None"
    assert int(h["Entry point address"], 16) == BASE + 0x100
    assert h["Section header string table index"] == "1"
    assert h["Size of this header"].startswith("52")
    assert h["Size of section headers"].startswith("40")


def test_sections_as_readelf_shows_them(program_image):
    path, _ = program_image
    s = readelf_sections(path)
    assert [x["name"] for x in s] == ["", ".shstrtab", ".wf_a", ".wf_b", ".text", ".filename", ".timing"]
    assert [x["type"] for x in s] == ["NULL", "STRTAB"] + ["PROGBITS"] * 5
    assert [x["flags"] for x in s] == ["", "", "A", "A", "AX", "", ""]
    assert [x["align"] for x in s] == [0, 1, 64, 64, 64, 4, 4]
    assert [x["addr"] for x in s[2:5]] == [BASE, BASE + 0x80, BASE + 0x100]
    assert [x["size"] for x in s[2:]] == [128, 128, 12, 9, 0]
    for x in s[2:]:
        assert x["off"] % x["align"] == 0


def test_segments_as_readelf_shows_them(program_image):
    path, _ = program_image
    loads = readelf_loads(path)
    sections = {x["name"]: x for x in readelf_sections(path)}
    assert [x["flags"] for x in loads] == ["R", "R", "R E"]
    assert [x["vaddr"] for x in loads] == [BASE, BASE + 0x80, BASE + 0x100]
    for load, name in zip(loads, [".wf_a", ".wf_b", ".text"]):
        assert load["align"] == 64 and load["paddr"] == load["vaddr"]
        assert load["off"] % 64 == load["vaddr"] % 64
        assert load["filesz"] == load["memsz"] == sections[name]["size"]
        assert load["off"] == sections[name]["off"]
    spans = sorted((x["off"], x["off"] + x["filesz"]) for x in loads)
    assert all(end <= start for (_, end), (start, _) in zip(spans, spans[1:]))
    assert "Section to Segment mapping" in tool("readelf", "-l", "-W", path)


def test_objdump_lists_the_sections(program_image):
    path, _ = program_image
    out = tool("objdump", "-h", path)
    assert "file format elf32-little" in out
    for name in (".wf_a", ".wf_b", ".text", ".filename", ".timing"):
        assert re.search(r"^\s+\d+\s+" + re.escape(name) + r"\s", out, re.M), name


def test_pyelftools_reads_the_words_back(program_image):
    path, words = program_image
    elf = elf_file(path)
    assert elf.elfclass == 32 and elf.little_endian
    assert elf.header.e_machine == "EM_NONE" and elf.header.e_type == "ET_EXEC"
    assert struct.unpack("<3I", elf.get_section_by_name(".text").data()) == tuple(CODE)
    for name in ("a", "b"):
        data = elf.get_section_by_name(".wf_" + name).data()
        assert np.frombuffer(data, "<u2").tolist() == words[name]
    assert elf.get_section_by_name(".filename").data() == b"pulse.seq"
    assert elf.get_section_by_name(".timing").data() == b""
    segments = [elf.get_segment(i) for i in range(elf.num_segments())]
    assert [seg.data() for seg in segments] == [
        elf.get_section_by_name(n).data() for n in (".wf_a", ".wf_b", ".text")]


def test_section_name_table(tmp_path):
    path = tmp_path / "asm.elf"
    assert awgtool.elf_write(2, [awgtool.code([1]), awgtool.section(".comment", b"c")], path)["saved"]
    elf = elf_file(path)
    assert elf.get_section_by_name(".shstrtab").data() == b"\0.shstrtab\0.text\0.comment\0"
    assert elf.get_section_by_name(".text")["sh_name"] == 11
    assert elf.get_section_by_name(".shstrtab")["sh_name"] == 1


def round_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def derived_words(samples, markers, bits):
    """Device words as numpy derives them: clip, scale, round half away from
    zero, marker bits below the sample field."""
    field = {14: 8191, 15: 16383, 16: 32767}[bits]
    value = round_away(np.clip(samples, -1.0, 1.0) * field).astype(np.int64)
    shift, mask = {14: (2, 3), 15: (1, 1), 16: (0, 0)}[bits]
    return (((value << shift) & 0xFFFF) | (np.asarray(markers) & mask)).astype(np.uint16)


SAMPLES = np.array([1.0, -1.0, 0.5, -0.5, 1.5, -1.5, 0.25, 0.0, 1e-9, -0.999, 0.3333, 0.75])
N = len(SAMPLES)


@pytest.mark.parametrize("channels,markers,fmt,bits", [
    (1, [0] * N, 1, 16),
    (1, [1, 0] * (N // 2), 1, 15),
    (2, [1, 0] * (N // 2), 1, 15),
    (2, [0, 2] + [0] * (N - 2), 1, 14),
    (1, [3] + [1] * (N - 1), 1, 14),
    (1, [0] * N, 0, 14),
    (1, [1, 0] * (N // 2), 0, 14),
    (2, [0, 2] + [0] * (N - 2), 0, 14),
    (1, [0] * N, 7, 14),
], ids=["none", "bit0", "bit0-ch0", "bit1-ch1", "both", "fmt0-none", "fmt0-bit0", "fmt0-bit1", "fmt7"])
def test_sample_words(tmp_path, channels, markers, fmt, bits):
    path = tmp_path / "w.elf"
    answer = awgtool.elf_write(2, [awgtool.wave("w", channels, BASE, SAMPLES, markers, fmt)], path)
    data = elf_file(path).get_section_by_name(".wf_w").data()
    expected = derived_words(SAMPLES, markers, bits)
    assert np.frombuffer(data, "<u2").tolist() == expected.tolist()
    assert answer["deviceWords"]["w"] == expected.tolist()


def test_sixteen_bit_full_scale_and_half(tmp_path):
    path = tmp_path / "w.elf"
    words = awgtool.elf_write(2, [awgtool.wave("w", 1, BASE, [1.0, -1.0, 0.5, 2.0, -2.0, 0, 0, 0])],
                              path)["deviceWords"]["w"]
    assert words[:5] == [0x7FFF, 0x8001, 0x4000, 0x7FFF, 0x8001]


def test_fourteen_bit_clips_with_markers(tmp_path):
    path = tmp_path / "w.elf"
    words = awgtool.elf_write(2, [awgtool.wave("w", 1, BASE, [3.0, -3.0, 1.0, -1.0], [2, 3, 1, 0])],
                              path)["deviceWords"]["w"]
    assert words == [0x7FFE, 0x8007, 0x7FFD, 0x8004]


def test_entry_at_save_and_code_address_at_add(tmp_path):
    path = tmp_path / "e.elf"
    awgtool.elf_write(2, [awgtool.entry(0x1000), awgtool.code([5]), awgtool.entry(0x2000)], path)
    elf = elf_file(path)
    assert elf.header.e_entry == 0x2000
    assert elf.get_segment(0)["p_vaddr"] == 0x1000
    assert elf.get_section_by_name(".text")["sh_addr"] == 0x1000


def test_entry_is_stored_modulo_two_to_the_32(tmp_path):
    path = tmp_path / "e.elf"
    awgtool.elf_write(2, [awgtool.entry(0x1_2345_6780), awgtool.code([5])], path)
    elf = elf_file(path)
    assert elf.header.e_entry == 0x2345_6780
    assert elf.get_segment(0)["p_vaddr"] == 0x2345_6780


def test_cache_file_has_no_program_headers(tmp_path):
    path = tmp_path / "csv.wave"
    names = [".format", ".file_name", ".channels", ".marker_bits", ".data", ".marker"]
    awgtool.elf_write(3, [awgtool.section(n, n.encode()) for n in names], path)
    assert "There are no program headers in this file." in tool("readelf", "-l", "-W", path)
    assert readelf_header(path)["Type"].startswith("DYN")
    elf = elf_file(path)
    assert elf.num_segments() == 0
    assert [s.name for s in elf.iter_sections()] == ["", ".shstrtab"] + names
    assert all(elf.get_section_by_name(n).data() == n.encode() for n in names)


def test_unaligned_segment_address_moves_the_section(tmp_path):
    path = tmp_path / "u.elf"
    awgtool.elf_write(2, [awgtool.wave("u", 1, BASE + 0x10, np.zeros(8))], path)
    (load,) = readelf_loads(path)
    wf = readelf_sections(path)[2]
    assert load["vaddr"] == BASE + 0x10 and load["off"] % 64 == 0x10
    assert wf["addr"] == BASE + 0x40 and wf["off"] % 64 == 0
    assert load["filesz"] == load["memsz"] == 0x30 + 16
    assert wf["off"] - load["off"] == wf["addr"] - load["vaddr"]


def test_image_without_waveforms(tmp_path):
    path = tmp_path / "c.elf"
    awgtool.elf_write(2, [awgtool.code(CODE), awgtool.section(".asm", b"nop")], path)
    assert [x["name"] for x in readelf_sections(path)] == ["", ".shstrtab", ".text", ".asm"]
    assert len(readelf_loads(path)) == 1


def test_missing_directory_gives_false_and_no_file(tmp_path):
    path = tmp_path / "missing" / "p.elf"
    assert awgtool.elf_write(2, [awgtool.code(CODE)], path)["saved"] is False
    assert not path.exists() and os.listdir(tmp_path) == []


def test_failed_save_keeps_what_was_there(tmp_path):
    target = tmp_path / "taken"
    target.mkdir()
    (target / "inside").write_text("x")
    assert awgtool.elf_write(2, [awgtool.code(CODE)], target)["saved"] is False
    assert sorted(os.listdir(tmp_path)) == ["taken"] and os.listdir(target) == ["inside"]


def test_save_replaces_an_existing_file(tmp_path):
    path = tmp_path / "p.elf"
    path.write_bytes(b"old" * 10000)
    assert awgtool.elf_write(2, [awgtool.code(CODE)], path)["saved"]
    assert struct.unpack("<3I", elf_file(path).get_section_by_name(".text").data()) == tuple(CODE)
    assert os.listdir(tmp_path) == ["p.elf"]
    assert oct(path.stat().st_mode & 0o777) == oct(0o666 & ~current_umask())


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@pytest.mark.parametrize("fmt,bits,marker_range", [(0, 14, 4), (1, 16, 1), (1, 15, 2), (1, 14, 4)],
                         ids=["fmt0", "fmt1-none", "fmt1-bit0", "fmt1-both"])
def test_many_random_samples_match_numpy(tmp_path, fmt, bits, marker_range):
    rng = np.random.default_rng(78)
    samples = rng.uniform(-1.5, 1.5, 100000)
    markers = rng.integers(0, marker_range, samples.size)
    path = tmp_path / "w.elf"
    answer = awgtool.elf_write(2, [awgtool.wave("w", 1, BASE, samples, markers, fmt)], path)
    assert answer["deviceWords"]["w"] == derived_words(samples, markers, bits).tolist()
