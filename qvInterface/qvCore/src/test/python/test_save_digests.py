"""Every element type saved as MAT, CSV and HDF5 gives the same bytes as
before: the SHA-256 of each file is compared with save_digests.json beside
this file, and so is the JSON of the tree the HDF5 reader makes of a saved
sweep. A change of a writer that changes a file shows here first.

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


def tree(element_type, **node):
    chunk = {"samples": CASES[element_type], "header": HEADER}
    return {"/dev8/node": {"type": element_type, "timebase": 1e-8, "chunks": [chunk], **node}}


# Every element type, and the old one-channel scope layout of an untimestamped node.
TREES = {**{element_type: tree(element_type) for element_type in CASES},
         "qvScopeWave untimestamped": tree("qvScopeWave", timestamped=False)}

# A sweep of every column of its kind, as the HDF5 reader wants it.
SWEEP = {"timestamp": [4], "samplecount": [2], "flags": [3], "sampleformat": [0], "sweepmode": [1],
         "bandwidthmode": [2],
         "doubleColumns": [{"grid": [1.0, 2.0], "bandwidth": [3.0, 4.0], "value": [5.0, 6.0],
                            "stddev": [0.0, 0.1], "pwr": [25.0, 36.0]}],
         "unsignedColumns": [{"count": [7, 8]}]}


def save_mat(name, home):
    savehook.save("background", trees=[TREES[name]], env={**STOPPED_CLOCK, "HOME": str(home)},
                  directory=str(home), session=SESSION, fileformat=0, name="N")


def save_csv(name, directory):
    savehook.save("csv", TREES[name], env=STOPPED_CLOCK, directory=str(directory), name="N")


def save_hdf5(name, directory):
    savehook.save("hdf5", tree=TREES[name], env=STOPPED_CLOCK, directory=str(directory), name="N")


WRITERS = {"mat": save_mat, "csv": save_csv, "hdf5": save_hdf5}


def digests_of(directory):
    result = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, directory)] = hashlib.sha256(f.read()).hexdigest()
    return result


def written(name, fmt, tmp_path):
    assert os.path.exists(FAKETIME), "scripts/install-deps.sh installs faketime"
    WRITERS[fmt](name, tmp_path)
    return digests_of(tmp_path)


def sweep_read_back(tmp_path):
    """The tree the HDF5 reader makes of a saved sweep, as JSON beside the file."""
    node = {"type": "CoreSweeperWave", "chunks": [{"samples": SWEEP, "header": HEADER}]}
    options = {"module": "sweeperModule", "devicetype": "OndraLI"}
    saved = savehook.save("hdf5", tree={"/dev8/sweeps/0/sample": node}, env=STOPPED_CLOCK,
                          directory=str(tmp_path), name="N", **options)
    answer = savehook.run({"reader": "hdf5", "options": {"file": saved["result"]["file"], "tick": 1000,
                                                          "device": "dev3", **options}}, STOPPED_CLOCK)
    with open(os.path.join(tmp_path, "loaded.json"), "w", encoding="utf-8") as f:
        json.dump(answer["tree"], f, sort_keys=True)
    return digests_of(tmp_path)


def stored():
    with open(DIGESTS, encoding="utf-8") as f:
        return json.load(f)


@pytest.mark.skipif(os.environ.get("QV_UPDATE_GOLDEN") != "1", reason="rewrites the stored digests")
def test_update_digests(tmp_path_factory):
    result = {}
    for name in sorted(TREES):
        for fmt in sorted(WRITERS):
            result[name + " " + fmt] = written(name, fmt, tmp_path_factory.mktemp("save"))
    result["CoreSweeperWave hdf5 read back"] = sweep_read_back(tmp_path_factory.mktemp("load"))
    with open(DIGESTS, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1, sort_keys=True)
        f.write("\n")


@pytest.mark.skipif(os.environ.get("QV_UPDATE_GOLDEN") == "1", reason="the digests are being rewritten")
@pytest.mark.parametrize("name", sorted(TREES))
@pytest.mark.parametrize("fmt", sorted(WRITERS))
def test_saved_files_keep_their_bytes(name, fmt, tmp_path):
    assert written(name, fmt, tmp_path) == stored()[name + " " + fmt]


@pytest.mark.skipif(os.environ.get("QV_UPDATE_GOLDEN") == "1", reason="the digests are being rewritten")
def test_a_sweep_reads_back_from_hdf5_as_before(tmp_path):
    assert sweep_read_back(tmp_path) == stored()["CoreSweeperWave hdf5 read back"]
