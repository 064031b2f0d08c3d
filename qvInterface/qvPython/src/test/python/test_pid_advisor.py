"""The PID advisor module from Python: what execute alone publishes on a
known device, what it publishes on devices of no known type, the
read-only results, clamped settings, the display axes of advanced mode
and the parameter documentation."""

import json

import numpy as np
import pytest

import qvPython
from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import (complex_numbers, make_module, numbers, probe, quiet_for, server_for, start_simulator,
                         value, wait_published, warnings)


@pytest.fixture
def pellas():
    with start_simulator() as sim:
        yield sim, server_for(sim)


def test_execute_alone_publishes_the_model_response_once(pellas):
    sim, server = pellas
    _, module = make_module(sim, server)
    seen = wait_published(module)
    # The simulator's PID reads demodulator 0 (input 0) and drives output 0.
    (want,) = probe({"op": "response", "type": "PellasLI", "settings": {"inputSignal": 0, "outputSignal": 0}})
    bode, step = value(seen, "/bode"), value(seen, "/step")
    assert (bode["sampleformat"], step["sampleformat"], bode["flags"], step["flags"]) == (0, 1, 0, 0)
    assert len(bode["grid"]) == 500 and len(step["grid"]) == 250
    np.testing.assert_array_equal(bode["grid"], numbers(want["frequencies"]))
    np.testing.assert_array_equal(bode["x"] + 1j * bode["y"], complex_numbers(want["freqResponse"]))
    np.testing.assert_array_equal(step["grid"], numbers([t for t, _ in want["stepResponse"]]))
    np.testing.assert_array_equal(step["x"], numbers([v for _, v in want["stepResponse"]]))
    assert not step["y"].any()
    assert module.getDouble("bw") == want["bandwidth"]
    assert module.getDouble("pm") == want["phaseMargin"]
    assert module.getDouble("pmfreq") == want["phaseMarginFreq"]
    assert module.getInt("stable") == want["stable"]
    assert module.getInt("targetfail") == want["targetFailed"]
    freqs, times = numbers(want["frequencies"]), numbers(want["times"])
    assert [module.getDouble("display/" + k) for k in ("freqstart", "freqstop", "timestart", "timestop")] == \
        [freqs[0], freqs[-1], times[0], times[-1]]
    assert (module.getInt("calculate"), module.getInt("response")) == (0, 0)
    assert "/bode" not in quiet_for(module)


@pytest.mark.parametrize("device, devtype, warning_end", [
    ("", None, None),
    ("dev9", "VLA50", "Unknown device type."),
])
def test_a_device_of_no_known_type_publishes_nothing(pellas, log, device, devtype, warning_end):
    sim, server = pellas
    if devtype:
        sim.add_device(serial=device, devtype=devtype)
    _, module = make_module(sim, server, device=device)
    changes = quiet_for(module, 1.0)
    assert "/bode" not in changes and module.getDouble("bw") == 0
    if warning_end:
        assert [w for w in warnings(log) if w.endswith(warning_end)] == [
            "PID Advisor: calculation was incomplete - no result produced. " + warning_end]


@pytest.mark.parametrize("path", ["bw", "targetfail", "bode", "impulse", "step", "pm", "pmfreq", "stable",
                                  "progress"])
def test_results_are_read_only(pellas, path):
    sim, server = pellas
    _, module = make_module(sim, server, execute=False)
    with pytest.raises(RuntimeError, match="Path %s is read-only." % path):
        module.set(path, 1)


@pytest.mark.parametrize("path, requested, stored", [
    ("pid/mode", 0, 1),
    ("pid/mode", 16, 15),
    ("demod/harmonic", 0, 1),
    ("tf/input", 7, 4),
    ("index", -1, 0),
    ("tuner/averagetime", 4000.0, 3600.0),
    ("display/freqstart", 0.0, 1e-15),
    ("pid/rate", 2e9, 1e9),
])
def test_settings_are_clamped_to_their_range(pellas, path, requested, stored):
    sim, server = pellas
    _, module = make_module(sim, server, execute=False)
    module.set(path, requested)
    got = module.getDouble(path) if isinstance(stored, float) else module.getInt(path)
    assert got == stored


@pytest.mark.parametrize("start, stop, axis", [(100.0, 10.0, (10.0, 100.0)), (10.0, 10.0, (10.0, 11.0))])
def test_advanced_mode_takes_the_display_range_as_set(pellas, start, stop, axis):
    sim, server = pellas
    _, module = make_module(sim, server, advancedmode=1, display__freqstart=start, display__freqstop=stop,
                            display__timestart=0.0, display__timestop=0.0)
    seen = wait_published(module)
    grid = value(seen, "/bode")["grid"]
    assert (grid[0], grid[-1]) == pytest.approx(axis, rel=1e-12)
    assert (module.getDouble("display/freqstart"), module.getDouble("display/freqstop")) == \
        pytest.approx(axis, rel=1e-12)
    # Both time bounds 0: an axis of 250 zeros.
    assert not value(seen, "/step")["grid"].any() and len(value(seen, "/step")["grid"]) == 250
    impulse = module.read(flat=True).get("/impulse") or seen["/impulse"]
    assert len(impulse[0]["grid"]) == 0


# Documentation of the parameters, spot checks of the long table.
DESCRIPTIONS = {
    "tf/input": "Start point for the plant response simulation for open or closed loops.",
    "pid/type": "Tarvo instruments only. Specify whether to model the instrument's PLL or PID hardware unit "
                "when dut/source=4 (internal PLL).",
    "pid/mode": "Select PID Advisor mode. Bit encoded: bit 0 -- optimize P gain; bit 1 -- optimize I gain; "
                "bit 2 -- optimize D gain; bit 3 -- optimize D filter limit",
    "dut/fcenter": "Resonant frequency of the of the modelled resonator.",
    "impulse": "Reserved for future use - not yet supported.",
    "tune": "If enabled, optimize the instrument's PID parameters so that the noise of the closed- loop system "
            "gets minimized. The Tarvo doesn't support tuning.",
    "todevice": "Set to 1 to transfer the calculated PID advisor data to the device, the module will "
                "immediately reset the parameter to 0 and configure the instrument's nodes.",
    "tuner/averagetime": "Time for a tuner iteration.",
}
UNITS = {"pid/p": "Output Unit / Input Unit", "pid/i": "Output Unit / (Input Unit . s)",
         "pid/d": "(Output Unit . s) / Input Unit", "pid/rate": "Hz", "dut/gain": "Depends on Input, Output, and DUT model",
         "pm": "deg", "display/timestop": "Seconds"}


def test_every_parameter_is_documented(pellas):
    sim, server = pellas
    _, module = make_module(sim, server, execute=False)
    listing = {path[len("pidAdvisor/"):]: entry
               for path, entry in json.loads(module.listNodesJSON("pidAdvisor/*", 1)).items()}
    assert len(listing) == 46
    assert all(entry["Description"] != "[empty]" for entry in listing.values())
    for path, text in DESCRIPTIONS.items():
        assert listing[path]["Description"] == text, path
    for path, unit in UNITS.items():
        assert listing[path]["Unit"] == unit, path
    assert listing["dut/source"]["Options"]["6"] == "Resonator amplitude."
    assert listing["bode"]["Type"] == "QVAdvisorWave"


def test_the_module_class(pellas):
    sim, server = pellas
    _, module = make_module(sim, server, execute=False)
    assert type(module) is qvPython.PidAdvisorModule
