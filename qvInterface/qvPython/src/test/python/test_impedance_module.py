"""The impedance module from Python against the simulator: a new module's
parameters and its compensation directory, the read-only report
parameters, what the mode and the sweep settings do, and what choosing an
impedance analyser of each family (or a Pellas lock-in) sets."""

import json

import pytest

import qvPython
from conftest import WARNING, messages
from qvsim.process import SimulatorProcess

STRAY = 6.57e-15
PELLAS_WARNING = "Impedance Analyzer not implemented for Pellas device family"


@pytest.fixture
def analysers():
    """A Tarvo and an Ondra impedance analyser and a Pellas lock-in."""
    with SimulatorProcess("--devices", "dev1:TarvoIA,dev2:OndraIA,dev3:PellasLI") as sim:
        yield sim, qvPython.qvDAQServer(sim.host, sim.port, 6)


def value(module, path, expected):
    getter = {int: module.getInt, float: module.getDouble, str: module.getString}[type(expected)]
    return getter(path)


def test_a_new_module_shows_its_defaults(server):
    module = server.impedanceModule()
    assert type(module) is qvPython.ImpedanceModule
    defaults = {"mode": 0, "step": 0, "status": 0, "expectedstatus": 0, "freq/start": 0.0, "freq/stop": 0.0,
                "freq/samplecount": 201, "loads/0/r": 10.0, "loads/1/r": 100000.0, "loads/2/r": 1000.0,
                "loads/3/r": 1000000.0, "loads/0/c": 0.0, "loads/1/c": STRAY, "loads/2/c": STRAY,
                "loads/3/c": STRAY, "message": "", "device": "", "calibrate": 0, "todevice": 0, "save": 0,
                "load": 0, "highimpedanceload": 0, "validation": 1, "precision": 0, "progress": 0.0,
                "comment": "", "filename": ""}
    assert {path: value(module, path, v) for path, v in defaults.items()} == defaults
    assert module.progress() == 0.0
    assert len(module.listNodes("*", qvPython.qvListEnum.recursive)) == 29
    module.clear()


@pytest.mark.parametrize("home, directory", [
    ("/data", "/data/Corvane/WebServer"),
    ("/settings", "/settings/Corvane/WebServer"),
    ("/home/u", "/home/u/Valtor Instruments/Corvane/WebServer"),
])
def test_the_compensation_directory_follows_home(server, monkeypatch, home, directory):
    monkeypatch.setenv("HOME", home)
    module = server.impedanceModule()
    assert module.getString("path") == directory + "/setting"
    assert module.getString("directory") == directory
    module.clear()


@pytest.mark.parametrize("path, new", [("status", 1), ("message", "x"), ("progress", 0.5)])
def test_report_parameters_are_read_only(server, path, new):
    module = server.impedanceModule()
    with pytest.raises(RuntimeError, match="Path %s is read-only." % path):
        module.set(path, new)
    with pytest.raises(RuntimeError, match="Path impedanceModule/%s is read-only." % path):
        module.set([("impedanceModule/" + path, new)])
    module.clear()


def test_the_mode_sets_the_expected_status_and_the_step(analysers):
    sim, server = analysers
    module = server.impedanceModule()
    module.set("step", 1)
    module.set("mode", 7)
    assert (module.getInt("expectedstatus"), module.getInt("step")) == (7, 0)
    module.set("highimpedanceload", 1)
    assert module.getInt("expectedstatus") == 15
    module.set([("mode", 3), ("step", 2)])
    assert (module.getInt("expectedstatus"), module.getInt("step")) == (3, 2) and module.getInt("status") == 0
    module.set("mode", 4)
    assert (module.getInt("expectedstatus"), module.getInt("step")) == (12, 2)
    module.set([("highimpedanceload", 0), ("device", "dev1"), ("mode", 16)])
    assert module.getInt("expectedstatus") == 5
    module.set("device", "dev2")
    assert module.getInt("expectedstatus") == 13
    module.set("mode", 99)
    assert (module.getInt("expectedstatus"), module.getInt("step")) == (0, 0)
    module.clear()


def test_switching_to_and_from_internal_sets_the_load_capacitances(server):
    module = server.impedanceModule()
    module.set([("mode", 7), ("loads/0/c", 1e-12), ("loads/2/c", 2e-12)])
    module.set("mode", 16)
    assert [module.getDouble("loads/%d/c" % n) for n in range(4)] == [0.0, STRAY, STRAY, STRAY]
    module.set("mode", 7)
    assert [module.getDouble("loads/%d/c" % n) for n in range(4)] == [0.0, 0.0, 0.0, 0.0]
    module.clear()


@pytest.mark.parametrize("path, requested, stored", [
    ("freq/samplecount", 2000, 1500),
    ("freq/samplecount", 1, 2),
    ("freq/samplecount", -5, 2),
    ("step", 7, 3),
    ("step", -1, 0),
    ("calibrate", 2, 1),
])
def test_counts_and_steps_stay_in_their_range(server, log, path, requested, stored):
    module = server.impedanceModule()
    module.set(path, requested)
    assert module.getInt(path) == stored
    clamped = "Module parameter /%s clamped from %d to %d" % (path, requested, stored)
    # Above 1500 points the module cuts the count itself, without the clamp warning.
    assert (clamped in messages(log, WARNING)) == (requested != 2000)
    module.clear()


@pytest.mark.parametrize("device, options, start, stop", [
    ("dev1", {}, 1000.0, 1e8),
    ("dev4", {"devtype": "OndraIA", "maxfreq": 5e6}, 80.0, 5e6),
    ("dev4", {"devtype": "OndraIA", "maxfreq": 20e6}, 80.0, 1e7),
    ("dev4", {"devtype": "TarvoIA", "maxfreq": 5e6}, 1000.0, 1e8),
])
def test_a_device_sets_its_familys_frequency_range(analysers, log, device, options, start, stop):
    sim, server = analysers
    if options:
        sim.add_device(serial=device, **options)
    module = server.impedanceModule()
    module.set("device", device)
    assert (module.getDouble("freq/start"), module.getDouble("freq/stop")) == (start, stop)
    assert module.getInt("freq/samplecount") == 201
    assert PELLAS_WARNING not in messages(log)
    module.clear()


def test_a_pellas_device_gets_the_wide_range_and_two_warnings(analysers, log):
    sim, server = analysers
    module = server.impedanceModule()
    module.set("device", "dev3")
    assert (module.getDouble("freq/start"), module.getDouble("freq/stop")) == (1000.0, 1e8)
    assert messages(log, WARNING).count(PELLAS_WARNING) == 2
    module.clear()


def test_the_parameters_are_documented(server):
    module = server.impedanceModule()
    listing = json.loads(module.listNodesJSON("impedanceModule/mode"))
    (entry,) = listing.values()
    assert entry["Description"] == "Compensation mode to be used. Defines which load steps need to be compensated."
    assert entry["Options"]["7"] == "SOL (Short-Open-Load)"
    (entry,) = json.loads(module.listNodesJSON("impedanceModule/loads/3/r")).values()
    assert entry["Unit"] == "Ohm"
    module.clear()
