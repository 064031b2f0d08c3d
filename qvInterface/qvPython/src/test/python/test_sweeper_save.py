"""Saving a sweeper's results end to end: the "save/" parameters of the
module object, the session directory under HOME, numbered sequence
directories with cleaned names, failures raised by the module's next call,
and every file format read back by an outside reader against what read()
returned."""

import os
import re
import time

import h5py
import numpy as np
import pytest
import scipy.io

from conftest import ERROR, WARNING, messages

SESSION = re.compile(r"^session_\d{8}_\d{6}_00$")


@pytest.fixture
def home(tmp_path, monkeypatch):
    # The module takes its default save directory from HOME when it is made.
    monkeypatch.setenv("HOME", str(tmp_path))
    return tmp_path


def save_root(home):
    return home / "Valtor Instruments" / "Corvane" / "WebServer"


def new_sweeper(server):
    try:
        return server.sweep()
    except RuntimeError as error:
        if "QVAPINotFoundException" in str(error):
            pytest.skip("the sweeper is not part of this build")
        raise


def wait_saved(module):
    """Waits until "save/save" reads 0 again; a failed save is raised by
    one of these reads."""
    while module.getInt("save/save") != 0:
        time.sleep(0.01)


def session_dir(home):
    # The ZView writer keeps its row template beside the sessions.
    sessions = [name for name in os.listdir(save_root(home)) if name != "savefile_template.txt"]
    assert len(sessions) == 1 and SESSION.match(sessions[0]), sessions
    return save_root(home) / sessions[0]


def test_save_parameters_start_with_their_defaults(home, server):
    module = new_sweeper(server)
    assert [module.getInt(p) for p in ("save/fileformat", "save/save", "save/saveonread")] == [0, 0, 0]
    assert module.getString("save/directory") == str(save_root(home))
    assert module.getString("save/filename") == "sweep"
    assert module.getString("save/csvseparator") == ";"
    assert module.getString("save/csvlocale") == "C"


@pytest.mark.parametrize("path, value, stored", [
    ("save/fileformat", 7, 4),
    ("save/fileformat", -1, 0),
    ("save/saveonread", 2, 1),
])
def test_save_parameters_clamp_with_a_warning(home, server, log, path, value, stored):
    module = new_sweeper(server)
    module.set(path, value)
    assert module.getInt(path) == stored
    assert f"Module parameter /{path} clamped from {value} to {stored}" in messages(log, WARNING)


@pytest.mark.parametrize("name, cleaned", [
    ("../run/a<b", "runa&lt;b"),
    ("..\\..\\up", "up"),
    ("a&b>c", "a&amp;b&gt;c"),
    ("&#38;#46;&#38;#46;&#38;#47;x", "&#38;#46;&#38;#46;&#38;#47;x"),
    (".", "."),
    ("..", ".."),
    ("../..", "../.."),
])
def test_file_names_are_cleaned_when_set(home, server, name, cleaned):
    module = new_sweeper(server)
    module.set("save/filename", name)
    assert module.getString("save/filename") == cleaned
    module.set("save/filename", "plain")
    module.save(name)
    assert module.getString("save/filename") == cleaned


DEMOD = "/dev3/demods/0/sample"
OSC = "/dev3/oscs/0/freq"
POINTS = 5


@pytest.fixture
def swept(home, sim, server):
    """A sweeper that has finished a short sweep of the simulated demodulator."""
    # A device of a known family: the point plan needs its time constants.
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    module = new_sweeper(server)
    module.set([("device", "dev3"), ("gridnode", "oscs/0/freq"), ("start", 950.0), ("stop", 1050.0),
                ("samplecount", POINTS), ("bandwidthcontrol", 1), ("bandwidth", 1000.0),
                ("averaging/sample", 1), ("averaging/time", 0.01), ("averaging/tc", 0.0),
                ("settling/time", 0.0)])
    module.subscribe(DEMOD)
    module.execute()
    while not module.finished():
        time.sleep(0.01)
    yield module
    module.clear()


def save_error(module):
    """The text of the failure that the module raises for its last save."""
    with pytest.raises(RuntimeError) as raised:
        wait_saved(module)
    assert module.getInt("save/save") == 0
    return str(raised.value)


COLUMNS = ("grid", "x", "r")


def read_mat(directory, name="run"):
    sample = scipy.io.loadmat(directory / f"{name}_00000.mat")["dev3"][0, 0]["demods"][0, 0]["sample"][0, 0]
    return {c: sample[c][0, 0].ravel() for c in COLUMNS}


def read_csv(directory):
    rows = [line.split(";") for line in (directory / "dev3_demods_0_sample_00000.csv").read_text().splitlines()]
    return {row[3]: row[4:] for row in rows[1:] if row[3] in COLUMNS}


def read_hdf5(directory):
    with h5py.File(directory / "run_00000.h5", "r") as f:
        sample = f["000/dev3/demods/0/sample"]
        return {c: sample[c][()] for c in COLUMNS}


def binary_equal(read, wave):
    for column in COLUMNS:
        np.testing.assert_array_equal(read[column], wave[column], err_msg=column)


def printed_equal(read, wave):
    # The grid keeps 16 significant digits, the statistics 6.
    for column, digits in (("grid", 16), ("x", 6), ("r", 6)):
        assert [float(cell) for cell in read[column]] == [float("%.*g" % (digits, v)) for v in wave[column]], column


@pytest.mark.parametrize("fileformat, reader, equal", [
    (0, read_mat, binary_equal),
    (1, read_csv, printed_equal),
    (4, read_hdf5, binary_equal),
])
def test_each_save_writes_the_next_sequence_directory_with_what_read_returns(home, swept, fileformat, reader, equal):
    swept.set("save/fileformat", fileformat)
    swept.save("run")
    wait_saved(swept)
    swept.set("save/save", 1)
    wait_saved(swept)
    (wave,) = swept.read(flat=True)[DEMOD][0]
    session = session_dir(home)
    assert sorted(os.listdir(session)) == ["run_000", "run_001"]
    for sequence in ("run_000", "run_001"):
        equal(reader(session / sequence), wave)


def test_sequence_numbers_follow_the_highest_plain_save_of_the_name(home, swept):
    swept.save("first")
    wait_saved(swept)
    session = session_dir(home)
    for directory in ("run_autosave_002", "myrun_9"):
        (session / directory).mkdir()
    swept.save("run")
    wait_saved(swept)
    assert (session / "run_000" / "run_00000.mat").is_file()
    (session / "run_004").mkdir()
    swept.set("save/save", 1)
    wait_saved(swept)
    assert sorted(os.listdir(session)) == ["first_000", "myrun_9", "run_000", "run_004", "run_005",
                                           "run_autosave_002"]
    assert os.listdir(session / "run_005") == ["run_00000.mat"]


def test_names_are_cleaned_and_dot_names_refused(home, swept):
    for name in ("../run/a<b", "&#38;#46;&#38;#46;&#38;#47;x"):
        swept.save(name)
        wait_saved(swept)
    # Dots alone, plain or written as references, name no file: the save
    # refuses them by name.
    for name in (".", "..", "../..", "&#46;", "&#46;&#46;"):
        swept.save(name)
        assert save_error(swept) == f"Invalid file name '{name}'."
    session = session_dir(home)
    assert sorted(os.listdir(session)) == ["&#46;&#46;&#47;x_000", "runa&lt;b_000"]
    assert os.listdir(session / "runa&lt;b_000") == ["runa&lt;b_00000.mat"]
    assert os.listdir(home) == ["Valtor Instruments"]


def test_references_to_no_character_stay_as_text_in_saved_names(home, swept):
    # Dropped, the reference beyond Unicode would join the bytes around it.
    names = {"\u00c2&#1114112;\u00c2": "\u00c2&#1114112;\u00c2_000", "a&#x110000;b": "a&#x110000;b_000",
             "a&#xD800;b": "a&amp;#xD800;b_000", "a&#0;b": "a&amp;#0;b_000", "a&#x10FFFF;b": "a\U0010ffffb_000"}
    for name in names:
        swept.save(name)
        wait_saved(swept)
    assert sorted(os.listdir(session_dir(home))) == sorted(names.values())


def test_a_directory_that_cannot_be_made_fails_the_save(home, swept):
    blocker = home / "plain file"
    blocker.write_text("")
    swept.set("save/directory", str(blocker / "results"))
    swept.save("run")
    assert save_error(swept).startswith(f"Could not create directory '{blocker / 'results'}'. ")
    swept.set("save/directory", str(home / "results"))
    swept.set("save/save", 1)
    wait_saved(swept)
    (session,) = os.listdir(home / "results")
    assert os.listdir(home / "results" / session / "run_000") == ["run_00000.mat"]


@pytest.mark.parametrize("fileformat, failure", [
    (0, "Failed to open file '{}.mat'"),
    (4, 'boost::filesystem::status: File name too long: "{}.h5"'),
])
def test_a_file_that_cannot_be_opened_fails_the_save(home, swept, fileformat, failure):
    # The sequence directory can be made, but the file name inside it is
    # longer than a file system allows.
    name = "n" * 250
    swept.set("save/fileformat", fileformat)
    swept.save(name)
    error = save_error(swept)
    directory = session_dir(home) / f"{name}_000"
    assert error.startswith(failure.format(directory / f"{name}_00000")), error
    assert os.listdir(directory) == []
    swept.save("run")
    wait_saved(swept)
    assert os.listdir(session_dir(home) / "run_000") != []


def test_zview_writes_the_frequencies_and_zeros_for_the_impedance_columns(home, swept, log):
    swept.set("save/fileformat", 2)
    swept.save("run")
    wait_saved(swept)
    (wave,) = swept.read(flat=True)[DEMOD][0]
    text = (session_dir(home) / "run_000" / "dev3_demods_0_sample_00000.txt").read_bytes().decode()
    assert f"Data Points:                {POINTS}\r\n" in text
    # Rows: frequency, drive, bias, time, real and imaginary impedance, ...
    rows = [line.split("\t") for line in text.split("\r\n")[-POINTS - 1:-1]]
    assert [row[0] for row in rows] == ["%0.12e" % f for f in wave["frequency"]]
    assert {row[4] for row in rows} == {"0.000000e+00"}
    assert "Signal 'realz' not found." in messages(log, ERROR)


def test_sxm_refuses_sweeper_results_instead_of_reporting_a_save(home, swept, log):
    # SXM holds grid images only; a sweep is none.
    swept.set("save/fileformat", 3)
    swept.save("run")
    error = save_error(swept)
    assert error == ("Nothing could be saved as SXM: the format holds grid data of demodulator, double, scope "
                     f"and impedance nodes only, and the data of {DEMOD} is none of these."), error
    assert any(error in line for line in messages(log, ERROR))
    assert os.listdir(session_dir(home) / "run_000") == []
    swept.set("save/fileformat", 0)
    swept.set("save/save", 1)
    wait_saved(swept)
    assert os.listdir(session_dir(home) / "run_001") == ["run_00000.mat"]


def test_save_on_read_saves_what_each_read_returns_running_or_finished(home, sim, server):
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    sim.set_node(path="/dev3/demods/0/oscselect", value=1)   # slow mode: an echo per point
    module = new_sweeper(server)
    module.set([("device", "dev3"), ("gridnode", "oscs/0/freq"), ("start", 950.0), ("stop", 1050.0),
                ("samplecount", 400), ("bandwidthcontrol", 1), ("bandwidth", 1000.0),
                ("averaging/sample", 1), ("averaging/time", 0.01), ("averaging/tc", 0.0),
                ("settling/time", 0.0), ("save/saveonread", 1)])
    module.subscribe(DEMOD)
    module.execute()
    # Reads before the first point return no results and save nothing.
    running = module.read(flat=True)
    while DEMOD not in running:
        running = module.read(flat=True)
    assert running["/save/save"].tolist() == [1]
    module.finish()
    finished = module.read(flat=True)
    assert finished["/save/save"].tolist() == [1]
    wait_saved(module)
    assert DEMOD not in module.read(flat=True)
    module.clear()

    session = session_dir(home)
    assert sorted(os.listdir(session)) == ["sweep_000", "sweep_001"]
    for sequence, result in (("sweep_000", running), ("sweep_001", finished)):
        (wave,) = result[DEMOD][-1]
        binary_equal(read_mat(session / sequence, "sweep"), wave)
