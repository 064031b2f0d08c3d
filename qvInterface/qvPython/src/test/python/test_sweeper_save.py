"""Saving a sweeper's results end to end: the "save/" parameters of the
module object, the session directory under HOME, numbered sequence
directories with cleaned names, failures raised by the module's next call,
and every file format read back by an outside reader against what read()
returned."""

import os
import re
import time

import pytest

from conftest import WARNING, messages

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
    sessions = os.listdir(save_root(home))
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
])
def test_file_names_are_cleaned_when_set(home, server, name, cleaned):
    module = new_sweeper(server)
    module.set("save/filename", name)
    assert module.getString("save/filename") == cleaned
    module.set("save/filename", "plain")
    module.save(name)
    assert module.getString("save/filename") == cleaned
