"""Text waveform files read through awgtool, with and without the on-disk cache of parsed files."""

import hashlib
import os

import numpy as np
import pytest
from elftools.elf.elffile import ELFFile

import awgtool

W = 1 / 32767


def write(tmp_path, name, content, newline="\n"):
    path = tmp_path / name
    path.write_bytes(content.replace("\n", newline).encode())
    return str(path)


@pytest.mark.parametrize("newline", ["\n", "\r\n"], ids=["lf", "crlf"])
@pytest.mark.parametrize("content,device,channels,samples,markers", [
    ("1,2\n3,4\n5,6\n", 0, 2, [0, 0, 0, 4 * W, 4 * W, 4 * W], [1, 2, 3, 0, 1, 2]),
    ("65535\n", 0, 1, [-4 * W], [3]),
    ("262143\n", 1, 1, [-W], [3]),
    ("% Time (s),Value\n-1e-9,0.1\n1e-9,0.2\n-1e-9,0.3\n1e-9,0.4\n", 0, 2, [0.1, 0.3, 0.2, 0.4], [0] * 4),
    ("% Time (s);A;B\n0;0.1;0.2\n1e-9;0.3;0.4\n", 0, 2, [0.1, 0.2, 0.3, 0.4], [0] * 4),
    ("% comment\n\n0.1 0.2 0.3 0.4 % one channel\n", 1, 1, [0.1, 0.2, 0.3, 0.4], [0] * 4),
], ids=["words", "word-max-talumbo", "word-max-vosket", "time-value", "time-columns", "row-is-channel"])
def test_layouts(tmp_path, content, device, channels, samples, markers, newline):
    answer = awgtool.read_csv(write(tmp_path, "w.csv", content, newline), device)
    assert answer["channels"] == channels
    assert answer["samples"] == pytest.approx(samples, abs=0, rel=1e-15)
    assert answer["markers"] == markers


@pytest.mark.parametrize("content,device,message", [
    ("65535\n65536\n", 0, "value in CSV file '{}' (line 2) out of range"),
    ("% note\n% Time (s),Value\nx,0.1\n", 0,
     "wrong value in CSV file '{}' (line 3), only numerical values are allowed"),
    ("0.5,0.25\n0.1,0.2,0.3\n", 1, "CSV file '{}' has an inconsistent number of channels"),
    ("% Time (s),Value\n-1e-9,0.1\n1e-9,0.2\n-1e-9,0.3\n", 0,
     "CSV file '{}' has an inconsistent number of channels"),
], ids=["word-range", "line-of-time", "more-values", "unequal-blocks"])
def test_errors_name_file_and_line(tmp_path, content, device, message):
    path = write(tmp_path, "bad.csv", content)
    assert awgtool.read_csv(path, device) == {"error": message.format(path)}


def test_missing_file_is_an_error_with_and_without_cache(tmp_path):
    path = str(tmp_path / "missing.csv")
    expected = {"error": f"no such file or directory: '{path}'"}
    assert awgtool.read_csv(path, 0) == expected
    assert awgtool.read_csv(path, 0, str(tmp_path / "cache")) == expected


def cached_file(cache, content):
    return os.path.join(cache, "csv" + hashlib.sha1(content.encode()).hexdigest() + ".wave")


def test_cached_file_is_an_elf_image_of_the_parsed_doubles(tmp_path):
    content = "0.5;-0.5\n0.25;0\n"
    path, cache = write(tmp_path, "w.csv", content), str(tmp_path / "cache")
    first = awgtool.read_csv(path, 0, cache)
    assert not first["hit"]
    assert first["digest"] == hashlib.sha1(content.encode()).hexdigest()
    with open(cached_file(cache, content), "rb") as stream:
        elf = ELFFile(stream)
        assert elf.elfclass == 32 and elf.little_endian
        assert elf["e_type"] == "ET_DYN" and elf.header.e_type == "ET_DYN"
        assert elf.get_section_by_name(".format").data() == b"3"
        assert elf.get_section_by_name(".file_name").data() == path.encode()
        assert np.frombuffer(elf.get_section_by_name(".channels").data(), "<i4").tolist() == [2]
        assert np.frombuffer(elf.get_section_by_name(".data").data(), "<f8").tolist() == first["samples"]
        assert elf.get_section_by_name(".marker").data() == bytes(4)
    second = awgtool.read_csv(path, 0, cache)
    assert second["hit"]
    assert second["samples"] == first["samples"] and second["channels"] == 2


def set_format(path, text):
    with open(path, "r+b") as stream:
        offset = ELFFile(stream).get_section_by_name(".format")["sh_offset"]
        stream.seek(offset)
        stream.write(text)


@pytest.mark.parametrize("change", ["touch-source", "format-2"])
def test_stale_cached_file_is_parsed_again(tmp_path, change):
    content = "0.5\n0.25\n"
    path, cache = write(tmp_path, "w.csv", content), str(tmp_path / "cache")
    awgtool.read_csv(path, 0, cache)
    if change == "touch-source":
        cached = os.stat(cached_file(cache, content))
        os.utime(path, (cached.st_atime + 5, cached.st_mtime + 5))
    else:
        set_format(cached_file(cache, content), b"2")
    answer = awgtool.read_csv(path, 0, cache)
    assert not answer["hit"] and answer["samples"] == [0.5, 0.25]
    if change == "format-2":
        assert awgtool.read_csv(path, 0, cache)["hit"]


def test_a_later_process_evicts_older_entries(tmp_path):
    older = "".join("0.%d\n" % (i % 10) for i in range(400))
    newer = "".join("0.%d\n" % (i % 10) for i in range(300, 600))
    cache = str(tmp_path / "cache")
    awgtool.read_csv(write(tmp_path, "older.csv", older), 0, cache, 1000)
    awgtool.read_csv(write(tmp_path, "newer.csv", newer), 0, cache, 1000)
    assert not os.path.exists(cached_file(cache, older))
    assert os.path.exists(cached_file(cache, newer))


def test_a_truncated_index_empties_the_folder(tmp_path):
    content = "0.5\n"
    path, cache = write(tmp_path, "w.csv", content), str(tmp_path / "cache")
    awgtool.read_csv(path, 0, cache)
    index = os.path.join(cache, "index")
    with open(index, "r+b") as stream:
        stream.truncate(os.path.getsize(index) // 2)
    assert not awgtool.read_csv(path, 0, cache)["hit"]
    assert sorted(os.listdir(cache)) == sorted([os.path.basename(cached_file(cache, content)), "index"])


@pytest.mark.parametrize("claim", ["vector", "string"])
def test_an_index_claiming_more_than_its_bytes_is_dropped_and_the_cache_rebuilt(tmp_path, claim):
    content = "0.5\n0.25\n"
    path, cache = write(tmp_path, "w.csv", content), str(tmp_path / "cache")
    awgtool.read_csv(path, 0, cache)
    index = os.path.join(cache, "index")
    header = "22 serialization::archive 18 0 0 1 0 0 0 "
    words = " ".join(str(int(hashlib.sha1(content.encode()).hexdigest()[i:i + 8], 16)) for i in range(0, 40, 8))
    damaged = header + ("1000000000 0 " if claim == "vector" else "5 0 %s 0 0 1000000000 /" % words)
    with open(index, "w") as stream:
        stream.write(damaged)
    first = awgtool.read_csv(path, 0, cache)
    assert not first["hit"] and first["samples"] == [0.5, 0.25]
    assert sorted(os.listdir(cache)) == sorted([os.path.basename(cached_file(cache, content)), "index"])
    assert awgtool.read_csv(path, 0, cache)["hit"]


def test_words_are_decoded_for_the_target_they_are_read_for(tmp_path):
    path, cache = write(tmp_path, "w.csv", "65535\n"), str(tmp_path / "cache")
    assert awgtool.read_csv(path, 0, cache)["samples"] == [-4 * W]
    vosket = awgtool.read_csv(path, 1, cache)
    assert not vosket["hit"] and vosket["samples"] == [16383 * W]
    assert awgtool.read_csv(path, 1, cache)["hit"]
