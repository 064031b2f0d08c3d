"""Saving through the background saver and the save dispatcher, as a
module's save does: the session directory under HOME, numbered sequence
directories, cleaned names, and every format read back by an outside
reader (scipy.io.loadmat, numpy, a text parse, h5py)."""

import os

import h5py
import numpy as np
import pytest
import scipy.io

import savehook

SESSION = "session_20261217_180000_00"
COUNT = 6


def impedance_tree():
    samples = {"timestamp": {"start": 1000, "step": 210}, "frequency": {"start": 1000.0, "step": 250.0},
               "drive": {"all": 0.1}, "bias": {"all": 0.0}, "realz": {"start": 50.0, "step": -1.5},
               "imagz": {"start": -20.0, "step": 0.5}, "phase": {"all": 0.5}, "flags": {"all": 3},
               "param0": {"all": 1.0}, "param1": {"all": 2.0}}
    return {"/dev8/imps/0/sample": {"type": "CoreImpedanceSample", "timebase": 1 / 210e6,
                                    "chunks": [{"count": COUNT, "samples": samples,
                                                "header": {"gridcols": 3, "gridrows": 2}}]}}


FREQUENCY = 1000.0 + 250.0 * np.arange(COUNT)
REALZ = 50.0 - 1.5 * np.arange(COUNT)


def save(home, trees, **options):
    options.setdefault("session", SESSION)
    return savehook.save("background", trees=trees, env={"HOME": str(home)}, directory=str(home), **options)


def session_dir(home):
    return home / "Valtor Instruments" / "Corvane" / "WebServer" / SESSION


def read_mat(path):
    sample = scipy.io.loadmat(path)["dev8"][0, 0]["imps"][0, 0]["sample"][0, 0]
    z = sample["z"].ravel()
    return sample["frequency"].ravel(), z.real


def read_csv(path):
    with open(path) as f:
        columns = f.readline().strip().split(";")
    data = np.loadtxt(path, delimiter=";", skiprows=1)
    return data[:, columns.index("freq")], data[:, columns.index("realz")]


def read_zview(path):
    # The rows follow the template's header, whose last line names the columns.
    rows = [line.split("\t") for line in path.read_bytes().decode().split("\r\n")[-COUNT - 1:-1]]
    return np.array([float(r[0]) for r in rows]), np.array([float(r[4]) for r in rows])


def read_sxm(path):
    marker = b":SCANIT_END:\n\x1a\x04"
    images = np.frombuffer(path.read_bytes().split(marker, 1)[1], ">f4")
    # Channels freq, phase, real, ...: a forward and a backward image each.
    return images[:COUNT], images[4 * COUNT:5 * COUNT]


def read_hdf5(path):
    with h5py.File(path, "r") as f:
        sample = f["000/dev8/imps/0/sample"]
        return sample["frequency"][()], sample["real"][()]


FORMATS = [
    (0, "run_00000.mat", read_mat),
    (1, "dev8_imps_0_sample_00000.csv", read_csv),
    (2, "dev8_imps_0_sample_00000.txt", read_zview),
    (3, "dev8_imps_0_sample_00000.sxm", read_sxm),
    (4, "run_00000.h5", read_hdf5),
]


@pytest.mark.parametrize("fileformat, file, reader", FORMATS)
def test_each_save_goes_into_the_next_sequence_directory_and_reads_back(tmp_path, fileformat, file, reader):
    answer = save(tmp_path, [impedance_tree(), impedance_tree()], fileformat=fileformat)
    assert answer["result"]["failures"] == [None, None]
    for sequence in ("run_000", "run_001"):
        frequency, realz = reader(session_dir(tmp_path) / sequence / file)
        np.testing.assert_array_equal(frequency, FREQUENCY)
        np.testing.assert_array_equal(realz, REALZ)


@pytest.mark.parametrize("present, name, savemode, expected", [
    (["run_000", "run_004"], "run", 0, "run_005"),
    (["run_autosave_002", "myrun_9", "run_1a"], "run", 0, "run_000"),
    (["run_003"], "run", 2, "run_autosave_000"),
    (["run_autosave_001"], "run", 3, "run_autosave_002"),
])
def test_sequence_numbers(tmp_path, present, name, savemode, expected):
    for directory in present:
        (session_dir(tmp_path) / directory).mkdir(parents=True)
    save(tmp_path, [impedance_tree()], name=name, savemode=savemode)
    assert (session_dir(tmp_path) / expected / f"{expected[:-4]}_00000.mat").is_file()
    assert sorted(os.listdir(session_dir(tmp_path))) == sorted(present + [expected])


@pytest.mark.parametrize("name, directory", [
    ("../run/a<b", "runa&lt;b_000"),
    ("&#38;#46;&#38;#46;&#38;#47;x", "&#46;&#46;&#47;x_000"),
    ("..\\..\\up", "up_000"),
])
def test_names_are_cleaned_once_and_stay_in_the_session_directory(tmp_path, name, directory):
    save(tmp_path, [impedance_tree()], name=name)
    assert os.listdir(session_dir(tmp_path)) == [directory]
    assert sorted(os.listdir(tmp_path)) == ["Valtor Instruments"]


def test_failures_are_reported_per_save_and_the_saver_goes_on(tmp_path):
    blocked = session_dir(tmp_path) / "run_autosave_000" / "run_autosave_00000.mat"
    blocked.mkdir(parents=True)
    answer = save(tmp_path, [impedance_tree()] * 4, names=["..", "run", "run", "run"], savemode=2, fileformat=0)
    failures = answer["result"]["failures"]
    assert failures[0] == "Invalid file name '..'."
    assert failures[1].startswith(f"Failed to open file '{blocked}'")
    assert any(level == 4 and text.startswith("Exception: Invalid file name '..'.") for level, text in answer["log"])
    answer = save(tmp_path, [impedance_tree()], savemode=3, fileformat=0)
    assert answer["result"]["failures"] == [None]
    assert (session_dir(tmp_path) / "run_autosave_001" / "run_autosave_00000.mat").is_file()


def test_module_parameters_alone_give_no_file(tmp_path):
    tree = {"/save/save": {"type": "CoreInteger", "chunks": [{"samples": {"timestamp": [1], "value": [1]}}]}}
    answer = save(tmp_path, [tree])
    assert answer["result"]["failures"] == [None]
    assert answer["files"] == []
