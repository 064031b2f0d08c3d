"""The module-parameter documentation held in the library, as the test
program qvModuleNodePropsDump writes it, checked with xml.etree: root and
default rule, element counts, every documented key, units and options."""

import collections
import os
import subprocess

import pytest
import xml.etree.ElementTree as ET

DUMP = os.path.join(os.environ.get("QV_BUILD_DIR", "build"), "bin", "qvModuleNodePropsDump")
XSI = "{http://www.w3.org/2001/XMLSchema-instance}"

# First-level branch: documented keys (without the first level).
KEYS = {
    "common": [
        "save/save", "save/directory", "save/filename", "save/fileformat", "save/csvseparator",
        "save/csvlocale", "save/saveonread"
    ],
    "multiDeviceSyncModule": [
        "devices", "group", "message", "phasesync", "recover", "start", "status"
    ],
    "awgModule": [
        "awg/enable", "compiler/start", "compiler/sourcefile", "compiler/sourcestring", "compiler/upload",
        "compiler/waveforms", "compiler/status", "compiler/statusstring", "elf/upload", "elf/file",
        "elf/status", "elf/checksum", "mds/enable", "mds/group", "device", "index", "directory", "progress"
    ],
    "deviceSettings": [
        "device", "path", "filename", "command", "throwonerror", "errortext", "finished"
    ],
    "impedanceModule": [
        "directory", "calibrate", "device", "step", "mode", "status", "loads/0/r", "loads/1/r", "loads/2/r",
        "loads/3/r", "loads/0/c", "loads/1/c", "loads/2/c", "loads/3/c", "freq/start", "freq/stop",
        "freq/samplecount", "highimpedanceload", "expectedstatus", "message", "comment", "validation",
        "precision", "todevice", "progress", "filename", "path", "save", "load"
    ],
    "pidAdvisor": [
        "calculate", "response", "todevice", "pid/p", "pid/i", "pid/d", "pid/dlimittimeconstant", "pid/autobw",
        "pid/autolimit", "pid/mode", "pid/rate", "pid/targetbw", "pid/type", "demod/harmonic", "demod/order",
        "demod/timeconstant", "display/freqstart", "display/freqstop", "display/timestart", "display/timestop",
        "dut/bw", "dut/damping", "dut/delay", "dut/fcenter", "dut/gain", "dut/q", "dut/source", "advancedmode",
        "auto", "device", "index", "targetbw", "tf/closedloop", "tf/input", "tf/output", "tune", "tuner/mode",
        "tuner/averagetime", "bode", "bw", "impulse", "pm", "pmfreq", "progress", "stable", "step",
        "targetfail"
    ],
    "scopeModule": [
        "averager/restart", "averager/weight", "averager/resamplingmode", "fft/power", "fft/spectraldensity",
        "fft/window", "clearhistory", "externalscaling", "historylength", "lastreplace", "mode", "error",
        "records"
    ],
    "sweep": [
        "device", "gridnode", "awgcontrol", "start", "stop", "samplecount", "endless", "remainingtime",
        "averaging/sample", "averaging/tc", "averaging/time", "settling/time", "settling/inaccuracy",
        "settling/tc", "bandwidthcontrol", "bandwidthoverlap", "bandwidth", "order", "maxbandwidth",
        "omegasuppression", "loopcount", "phaseunwrap", "sincfilter", "scan", "xmapping", "historylength",
        "clearhistory"
    ],
    "dataAcquisitionModule": [
        "clearhistory", "duration", "findlevel", "forcetrigger", "spectrum/autobandwidth", "eventcount/mode",
        "fft/absolute", "fft/window", "grid/cols", "grid/direction", "grid/mode", "grid/overwrite",
        "grid/repetitions", "grid/rowrepetition", "grid/rows", "grid/waterfall", "holdoff/count",
        "holdoff/time", "pulse/max", "pulse/min", "spectrum/enable", "spectrum/frequencyspan",
        "spectrum/overlapped", "awgcontrol", "bandwidth", "bitmask", "bits", "count", "delay", "device",
        "edge", "enable", "endless", "flags", "historylength", "hysteresis", "level", "preview", "refreshrate",
        "triggernode", "type", "buffercount", "buffersize", "triggered"
    ],
    "precompensationAdvisor": [
        "samplingfreq", "device", "bounces/([0-9]+)/enable", "bounces/([0-9]+)/amplitude",
        "bounces/([0-9]+)/delay", "exponentials/([0-9]+)/enable", "exponentials/([0-9]+)/amplitude",
        "exponentials/([0-9]+)/timeconstant", "highpass/([0-9]+)/enable", "highpass/([0-9]+)/timeconstant",
        "fir/enable", "fir/coefficients", "latency/enable", "latency/value", "wave/input/length",
        "wave/input/source", "wave/input/awgindex", "wave/input/waveindex", "wave/input/inputvector",
        "wave/output/initialwave", "wave/output/forwardwave", "wave/output/backwardwave"
    ],
    "trigger": [
        "device", "buffersize", "flags", "endless", "forcetrigger", "historylength", "clearhistory",
        "triggered", "awgcontrol", "([0-9]+)/eventcount/mode", "([0-9]+)/holdoff/count",
        "([0-9]+)/holdoff/time", "([0-9]+)/pulse/max", "([0-9]+)/pulse/min", "([0-9]+)/grid/mode",
        "([0-9]+)/grid/repetitions", "([0-9]+)/grid/operation", "([0-9]+)/grid/cols", "([0-9]+)/grid/rows",
        "([0-9]+)/grid/direction", "([0-9]+)/bandwidth", "([0-9]+)/bitmask", "([0-9]+)/bits", "([0-9]+)/count",
        "([0-9]+)/delay", "([0-9]+)/duration", "([0-9]+)/edge", "([0-9]+)/findlevel", "([0-9]+)/level",
        "([0-9]+)/hysteresis", "([0-9]+)/retrigger", "([0-9]+)/triggernode", "([0-9]+)/type", "([0-9]+)/path",
        "([0-9]+)/source", "([0-9]+)/hwtrigsource"
    ],
    "zoomFFT": [
        "device", "absolute", "bit", "endless", "loopcount", "mode", "overlap", "window", "settling/time",
        "settling/tc"
    ],
}

# First-level branch: (leaf rules, leaves with options, leaves with a unit).
LEAF_COUNTS = {
    "common": (7, 1, 0),
    "multiDeviceSyncModule": (7, 1, 0),
    "awgModule": (18, 2, 0),
    "deviceSettings": (7, 0, 0),
    "impedanceModule": (29, 3, 10),
    "pidAdvisor": (47, 1, 20),
    "scopeModule": (13, 3, 0),
    "sweep": (27, 3, 12),
    "dataAcquisitionModule": (44, 6, 10),
    "precompensationAdvisor": (22, 1, 3),
    "trigger": (36, 1, 6),
    "zoomFFT": (10, 2, 2),
}


@pytest.fixture(scope="module")
def raw():
    return subprocess.run([DUMP], capture_output=True, check=True).stdout


@pytest.fixture(scope="module")
def root(raw):
    return ET.fromstring(raw)


def leaves(element):
    return element.iter("leafRule")


def leaf(root, key):
    found = [e for e in leaves(root) if e.get("match") == key]
    assert len(found) == 1, key
    return found[0]


def options(element):
    return [(int(o.get("value")), o.find("desc").text) for o in element.findall("option")]


def test_root_and_default_rule(root):
    assert root.tag == "nodeProps"
    assert root.get(XSI + "noNamespaceSchemaLocation") == "ModuleNodeProps.xsd"
    default = root[0]
    assert default.tag == "defaultNodeRule"
    assert default.get("match") == ".*"
    assert default.find("desc").text == "[empty]"
    unit = default.find("unit")
    assert unit.get("unit") == "false" and not unit.text
    assert [e.tag for e in root[1:]] == ["branchRule"] * len(KEYS)


def test_element_counts(root):
    counts = collections.Counter(e.tag for e in root.iter())
    # One branch rule per first level and per distinct level above a key: 12 + 44.
    assert counts["branchRule"] == 56
    assert counts["leafRule"] == 267
    assert counts["desc"] == 369
    assert counts["unit"] == 268
    assert counts["option"] == 101
    assert counts["defaultNodeRule"] == 1


def test_first_level_branches_and_their_leaves(root):
    branches = root.findall("branchRule")
    assert [b.get("match") for b in branches] == list(KEYS)
    for branch in branches:
        name = branch.get("match")
        found = list(leaves(branch))
        with_options = [e for e in found if e.find("option") is not None]
        with_unit = [e for e in found if e.find("unit").text]
        assert (len(found), len(with_options), len(with_unit)) == LEAF_COUNTS[name], name
        assert sorted(e.get("match") for e in found) == sorted(name + "/" + k for k in KEYS[name])


def test_every_rule_extends_its_parents_match_by_one_level(root):
    def walk(element, parent):
        for child in element:
            if child.tag not in ("branchRule", "leafRule"):
                continue
            match = child.get("match")
            levels = match.split("/")
            assert "/".join(levels[:-1]) == parent and levels[-1], match
            if child.tag == "branchRule":
                assert child.find("leafRule") is not None or child.find("branchRule") is not None, match
            walk(child, match)

    for branch in root.findall("branchRule"):
        assert "/" not in branch.get("match")
        walk(branch, branch.get("match"))


def test_leaf_elements(root):
    for e in leaves(root):
        key = e.get("match")
        assert [c.tag for c in e][:2] == ["desc", "unit"], key
        assert {c.tag for c in e[2:]} <= {"option"}, key
        assert e.find("desc").text, key
        unit = e.find("unit")
        assert unit.get("unit") == ("true" if unit.text else "false"), key
        values = [v for v, _ in options(e)]
        assert values == sorted(set(values)), key
        for o in e.findall("option"):
            assert [c.tag for c in o] == ["desc"] and o.find("desc").text, key
    for element in root.iter():
        if element.tag in ("desc", "unit"):
            assert element.get("lang") == "en"
        # No property uses the rule engine's expressions.
        assert "${" not in (element.text or "")


def test_units(root):
    units = collections.Counter(e.find("unit").text for e in leaves(root) if e.find("unit").text)
    for unit, count in {"Seconds": 21, "Hz": 19, "Many": 4, "Ohm": 4, "F": 4, "TC": 3}.items():
        assert units[unit] == count, unit
    for unit in ("deg", "dB", "Samples", "Node"):
        assert units[unit] == 1, unit
    assert sum(units.values()) == 63


def test_telling_entries(root):
    fileformat = leaf(root, "common/save/fileformat")
    assert fileformat.find("desc").text == "The format of the file for saving data."
    assert options(fileformat) == [(0, "Matlab"), (1, "CSV"), (2, "ZView (Impedance data only)"),
                                   (3, "SXM (Image format)"), (4, "HDF5")]
    assert leaf(root, "common/save/save").find("desc").text == (
        "Initiate the saving of data to file. The saving is done in the background. "
        "When the save has finished, the module resets this parameter to 0.")
    assert options(leaf(root, "sweep/xmapping")) == [(0, "Linear"),
                                                    (1, "Logarithmic distribution of sweep parameter values")]
    assert leaf(root, "scopeModule/averager/weight").find("desc").text == (
        "Specify the averaging behaviour. weight=0: Averaging disabled. "
        "weight>1: Moving average, updating last history entry.")
    assert options(leaf(root, "scopeModule/fft/window")) == [(0, "Rectangular"), (1, "Hann (default)"),
                                                            (2, "Hamming"), (3, "Blackman Harris")]
    assert [v for v, _ in options(leaf(root, "scopeModule/mode"))] == [0, 1, 2, 3]
    # The event-count trigger's two modes.
    assert options(leaf(root, "dataAcquisitionModule/eventcount/mode")) == [
        (1, "Trigger on every sample from the pulse counter, regardless of the counter value."),
        (2, "Trigger on incrementing counter values.")]
    assert [v for v, _ in options(leaf(root, "dataAcquisitionModule/fft/window"))] == [0, 1, 2, 3, 16, 17, 18]
    assert options(leaf(root, "dataAcquisitionModule/type"))[6] == (6, "Hardware trigger (on trigger line source).")
    assert leaf(root, "dataAcquisitionModule/buffersize").find("unit").text == "Seconds"


def test_utf8_text_with_non_ascii_zoom_fft_modes(raw, root):
    raw.decode("utf-8")
    texts = [t for _, t in options(leaf(root, "zoomFFT/mode"))]
    assert any(not t.isascii() for t in texts)
