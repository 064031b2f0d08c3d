"""Every element type saved as MAT, CSV and HDF5 gives the same bytes as
before: the SHA-256 of each file is compared with save_digests.json beside
this file. A change of a writer that changes a file shows here first.

The files carry the time they were made (the CSV structure's date, the
HDF5 root's creation date and object times), so the writers run with the
clock stopped by libfaketime (Debian's faketime). QV_UPDATE_GOLDEN=1
rewrites the digests from the current writers (review which files changed
before committing it)."""

import hashlib
import json
import os

import pytest

import savehook
from test_save_hook import CASES, HEADER

DIGESTS = os.path.join(os.path.dirname(__file__), "save_digests.json")
SESSION = "session_20261217_180000_00"
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
STOPPED_CLOCK = {"LD_PRELOAD": FAKETIME, "FAKETIME": "2026-12-17 18:00:00", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                 "TZ": "UTC"}


def tree(element_type):
    chunk = {"samples": CASES[element_type], "header": HEADER}
    return {"/dev8/node": {"type": element_type, "timebase": 1e-8, "chunks": [chunk]}}


def save_mat(element_type, home):
    savehook.save("background", trees=[tree(element_type)], env={**STOPPED_CLOCK, "HOME": str(home)},
                  directory=str(home), session=SESSION, fileformat=0, name="N")


def save_csv(element_type, directory):
    savehook.save("csv", tree(element_type), env=STOPPED_CLOCK, directory=str(directory), name="N")


def save_hdf5(element_type, directory):
    savehook.save("hdf5", tree=tree(element_type), env=STOPPED_CLOCK, directory=str(directory), name="N")


WRITERS = {"mat": save_mat, "csv": save_csv, "hdf5": save_hdf5}


def digests_of(directory):
    result = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, directory)] = hashlib.sha256(f.read()).hexdigest()
    return result


def written(element_type, fmt, tmp_path):
    assert os.path.exists(FAKETIME), "scripts/install-deps.sh installs faketime"
    WRITERS[fmt](element_type, tmp_path)
    return digests_of(tmp_path)


def stored():
    with open(DIGESTS, encoding="utf-8") as f:
        return json.load(f)


@pytest.mark.skipif(os.environ.get("QV_UPDATE_GOLDEN") != "1", reason="rewrites the stored digests")
def test_update_digests(tmp_path_factory):
    result = {}
    for element_type in sorted(CASES):
        for fmt in sorted(WRITERS):
            key = element_type + " " + fmt
            result[key] = written(element_type, fmt, tmp_path_factory.mktemp("save"))
    with open(DIGESTS, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1, sort_keys=True)
        f.write("\n")


@pytest.mark.skipif(os.environ.get("QV_UPDATE_GOLDEN") == "1", reason="the digests are being rewritten")
@pytest.mark.parametrize("element_type", sorted(CASES))
@pytest.mark.parametrize("fmt", sorted(WRITERS))
def test_saved_files_keep_their_bytes(element_type, fmt, tmp_path):
    assert written(element_type, fmt, tmp_path) == stored()[element_type + " " + fmt]
