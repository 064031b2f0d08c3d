"""A scope record still filling, saved by the scope module as MAT, CSV and
HDF5 and read back by outside readers: the announced shape, the segments
received at their place and zeros past them."""

import os
import time

import h5py
import numpy as np
import pytest
import scipy.io

import qvPython
from qvsim.process import SimulatorProcess

WAVE = "/dev8/scopes/0/wave"
FULL_SCALE = 32768.0
RAMP = (np.arange(1000) * 7) % 20000 - 10000


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        yield s


@pytest.fixture
def half_record(sim, tmp_path, monkeypatch):
    """A running scope module holding the first two of four segments of a
    record, segment k the ramp plus 1000 k."""
    # The module takes its default save directory from HOME when it is made.
    monkeypatch.setenv("HOME", str(tmp_path))
    server = qvPython.qvDAQServer(sim.host, sim.port, 6)
    sim.stream_config(path=WAVE, enabled=False, length=1000, channels=1, extended=True, segmented=True,
                      total_segments=4, drop_segments=[2, 3], segment_step=1000, samples=RAMP.tolist())
    module = server.scopeModule()
    module.set([("mode", 1), ("averager/weight", 0)])
    module.subscribe(WAVE)
    module.execute()
    time.sleep(0.2)
    sim.scope_shot(path=WAVE)
    deadline = time.monotonic() + 10
    while module.progress()[0] < 0.5:
        assert time.monotonic() < deadline, "half a record"
        time.sleep(0.01)
    yield module
    module.clear()
    sim.stream_config(path=WAVE, segmented=False, total_segments=1, drop_segments=[], segment_step=0,
                      samples=None)


def saved_directory(home):
    root = home / "Valtor Instruments" / "Corvane" / "WebServer"
    (session,) = os.listdir(root)
    (directory,) = os.listdir(root / session)
    return root / session / directory


def read_mat(directory):
    wave = scipy.io.loadmat(directory / "part_00000.mat")["dev8"][0, 0]["scopes"][0, 0]["wave"][0, 0]
    return wave["wave"][0, 0], int(wave["totalsamples"][0, 0][0, 0])


def read_csv(directory):
    lines = (directory / "dev8_scopes_0_wave_00000.csv").read_text().splitlines()
    names = lines[0].split(";")
    (row,) = [line.split(";") for line in lines[1:]]
    first = names.index("wave")
    assert int(row[first - 1]) == len(row) - first  # the sample count cell
    return np.array([float(c) for c in row[first:]]), int(row[names.index("totalsamples")])


def read_hdf5(directory):
    with h5py.File(directory / "part_00000.h5", "r") as f:
        wave = f["000/dev8/scopes/0/wave"]
        return wave["wave"][()], int(wave["totalsamples"][0])


@pytest.mark.parametrize("fileformat, reader, shape", [
    (0, read_mat, (4000, 1)),
    (1, read_csv, (4000,)),
    # One row per segment, as the record's grid.
    (4, read_hdf5, (4, 1000)),
])
def test_a_record_filling_is_saved_in_its_announced_shape(tmp_path, half_record, fileformat, reader, shape):
    half_record.set("save/fileformat", fileformat)
    half_record.save("part")
    while half_record.getInt("save/save") != 0:
        time.sleep(0.01)
    values, total = reader(saved_directory(tmp_path))
    assert total == 4000 and values.shape == shape
    expected = np.concatenate([RAMP / FULL_SCALE, (RAMP + 1000) / FULL_SCALE, np.zeros(2000)])
    np.testing.assert_allclose(values.ravel(), expected, rtol=1e-5, atol=1e-6)
    (record,) = [chunk[0] for chunk in half_record.read(flat=True)[WAVE]]
    np.testing.assert_allclose(record["wave"].ravel(), expected, rtol=1e-6)
