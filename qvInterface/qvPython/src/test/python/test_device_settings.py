"""The device settings module from Python against one simulator: the saved
document read back with xml.etree, a load seen from the simulator's side
(the disable filter, the sets and their modes, the syncs, vector and
complex values), the file name rules and the error reporting by
"throwonerror"."""

import os
import time
import xml.etree.ElementTree as ET

import pytest

import qvPython
from conftest import ERROR, WARNING, messages
from qvsim.process import SimulatorProcess
from qvsim.protocol import Msg

DEVICE = "dev1234"
OTHER = "dev1235"
DEVTYPE = "VLA50"


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


@pytest.fixture
def settings(server, sim, tmp_path, monkeypatch):
    # The module takes its default directory from HOME when it is made.
    monkeypatch.setenv("HOME", str(tmp_path))
    sim.reset()
    sim.add_device(serial=DEVICE, devtype=DEVTYPE, options="PID\nME\nIA")
    sim.add_device(serial=OTHER, devtype=DEVTYPE, options="ME")
    module = server.deviceSettings()
    yield module
    module.clear()


def wait_finished(module, limit=20.0):
    deadline = time.monotonic() + limit
    while not module.finished():
        assert time.monotonic() < deadline, "command did not finish"
        time.sleep(0.02)


def run(module, **values):
    module.set(list(values.items()))
    module.execute()
    wait_finished(module)


def failures_of(module, call, limit=20.0):
    """The texts raised by `call` and the calls after it until the module
    reports finished without raising: the failure that ended the module
    thread reaches the caller once, through the server."""
    texts = []
    try:
        call()
    except RuntimeError as e:
        texts.append(str(e))
    deadline = time.monotonic() + limit
    while True:
        try:
            done = module.finished()
        except RuntimeError as e:
            texts.append(str(e))
            continue
        if texts and done:
            return texts
        assert time.monotonic() < deadline, "no failure raised"
        time.sleep(0.02)


def save(module, directory, device=DEVICE, filename="settings_file"):
    run(module, device=device, path=str(directory), filename=filename, command="save")
    assert module.getString("errortext") == ""
    return directory / (filename + ".xml")


def entry_nodes(document, serial=DEVICE):
    entry = [e for e in document.getroot().findall("deviceSettings") if e.get("deviceSerial") == serial][0]
    return entry.find("nodes")


# Saving.

def test_save_writes_declaration_head_entry_and_every_node_kind(settings, server, sim, tmp_path):
    server.setDouble("/%s/demods/0/rate" % DEVICE, 1717)
    server.setDouble("/%s/sigouts/0/offset" % DEVICE, 0.1)
    server.setDouble("/%s/sigouts/1/offset" % DEVICE, 1e-7)
    sim.set_node(path="/%s/system/vectors/uint8" % DEVICE, value={"elem_type": 0, "values": [65, 66]})
    sim.set_node(path="/%s/system/vectors/double" % DEVICE, value={"elem_type": 5, "values": [0.123456789]})
    sim.set_node(path="/%s/system/vectors/text" % DEVICE, value={"elem_type": 6, "hex": b"abc\0".hex()})
    sim.set_node(path="/%s/system/calib/offset" % DEVICE, value=[0.5, -2.0])

    saved_at = time.time()
    path = save(settings, tmp_path)
    raw = path.read_bytes()
    assert raw.startswith(b'<?xml version="1.0" encoding="utf-8"?>')
    document = ET.parse(path)
    root = document.getroot()
    assert root.tag == "settings" and root.get("format") == "6"
    assert root.find("head/revision").text == "64471"
    assert abs(int(root.find("head/modified").text) - saved_at) <= 5
    entry = root.find("deviceSettings")
    assert (entry.get("deviceType"), entry.get("deviceSerial")) == (DEVTYPE, DEVICE)
    assert [o.text for o in entry.findall("options/option")] == ["IA", "ME", "PID"]

    nodes = entry.find("nodes")
    texts = {
        "demods/ch0/rate": "1717",
        "sigouts/ch0/offset": "0.10000000000000001",
        "sigouts/ch1/offset": "9.9999999999999995e-08",
        "system/vectors/uint8": "65,66",
        "system/vectors/double": "0.123457",
        "system/vectors/text": "abc",
    }
    assert {key: nodes.find(key).text for key in texts} == texts
    vector_types = {key: nodes.find("system/vectors/" + key).get("vectortype")
                    for key in ("uint8", "double", "text")}
    assert vector_types == {"uint8": "uint8", "double": "double", "text": "6"}
    complex_node = nodes.find("system/calib/offset")
    assert complex_node.get("complextype") == "double"
    assert [(c.tag, float(c.text)) for c in complex_node] == [("real", 0.5), ("imag", -2.0)]
    registers = [c.tag for c in nodes.find("awgs/ch0/userregs")]
    assert registers.index("ch10") < registers.index("ch2")
    assert nodes.find("features") is None  # not a setting


def test_save_of_two_devices_writes_entries_in_list_order_under_one_head(settings, tmp_path):
    # The blank after the comma belongs to no serial.
    path = save(settings, tmp_path, device="%s, %s" % (OTHER, DEVICE))
    root = ET.parse(path).getroot()
    assert [e.get("deviceSerial") for e in root.findall("deviceSettings")] == [OTHER, DEVICE]
    assert len(root.findall("head")) == 1 and len(root.findall("head/revision")) == 1


def test_save_interrupted_between_devices_writes_the_devices_done(settings, sim, tmp_path):
    # The first device's read-out is answered late; a set queued meanwhile
    # stops the save before the second device.
    sim.inject(action="delay", msg_type=Msg.GET_NODES, path="/" + DEVICE, delay=2.0)
    settings.set([("device", "%s,%s" % (DEVICE, OTHER)), ("path", str(tmp_path)),
                  ("filename", "interrupted"), ("command", "save")])
    settings.execute()
    sim.wait_block(type=int(Msg.GET_NODES), path="/" + DEVICE, timeout=20.0)
    settings.set("filename", "interrupted")
    wait_finished(settings)
    assert settings.getString("errortext") == "Saving of settings interrupted"
    root = ET.parse(tmp_path / "interrupted.xml").getroot()
    assert [e.get("deviceSerial") for e in root.findall("deviceSettings")] == [DEVICE]
    assert entry_nodes(ET.ElementTree(root)).find("demods/ch0/rate") is not None


def test_save_replaces_the_entries_and_keeps_the_rest_of_the_file(settings, tmp_path):
    path = tmp_path / "kept.xml"
    path.write_text('<?xml version="1.0"?><settings format="6"><ui><panel>3</panel></ui>'
                    '<deviceSettings deviceSerial="dev77"/></settings>')
    save(settings, tmp_path, filename="kept")
    root = ET.parse(path).getroot()
    assert root.find("ui/panel").text == "3"
    assert [e.get("deviceSerial") for e in root.findall("deviceSettings")] == [DEVICE]


@pytest.mark.parametrize("content, errortext", [
    ("<settings><unclosed></settings>", "Error during saving of settings."),
    ("<ui><panel>3</panel></ui>", None),
])
def test_save_leaves_files_it_must_not_overwrite(settings, tmp_path, content, errortext):
    path = tmp_path / "other.xml"
    path.write_text(content)
    run(settings, device=DEVICE, path=str(tmp_path), filename="other", command="save", throwonerror=2)
    expected = errortext or "Settings file %s is an old format file containing only ui settings." % path
    assert settings.getString("errortext") == expected
    assert path.read_text() == content
    assert [p.name for p in tmp_path.iterdir()] == ["other.xml"]  # no temporary file left


def test_save_into_a_missing_folder_reports_the_write_failure(settings, tmp_path, log):
    target = tmp_path / "missing" / "f.xml"
    run(settings, device=DEVICE, path=str(tmp_path / "missing"), filename="f", command="save", throwonerror=0)
    assert settings.getString("errortext") == "Error during saving of settings."
    assert any("Unable to write to file " + str(target) in m for m in messages(log, ERROR))


# Loading.

def sets_after(sim, session, since):
    """(type, path, value) of the sets and syncs a session sent after entry `since`."""
    kinds = {Msg.SET_INTEGER, Msg.SET_DOUBLE, Msg.SYNC_SET_DOUBLE, Msg.SET_COMPLEX, Msg.SET_VECTOR, Msg.SYNC}
    out = []
    for e in sim.received(session=session, since=since, raw=False):
        if e["type"] in kinds:
            out.append((e["type"], e.get("path"), e["fields"].get("value")))
    return out


def test_load_restores_changed_nodes_after_the_disable_filter(settings, server, sim, tmp_path, log):
    server.setInt("/%s/pids/0/enable" % DEVICE, 1)
    server.setInt("/%s/imps/0/enable" % DEVICE, 1)
    server.setDouble("/%s/demods/0/rate" % DEVICE, 1717)
    sim.set_node(path="/%s/system/calib/offset" % DEVICE, value=[1.5, 2.5])
    sim.set_node(path="/%s/system/vectors/uint16" % DEVICE, value={"elem_type": 1, "values": [7, 8, 9]})
    save(settings, tmp_path)

    server.setInt("/%s/pids/0/enable" % DEVICE, 0)
    server.setDouble("/%s/demods/0/rate" % DEVICE, 5)
    sim.set_node(path="/%s/system/calib/offset" % DEVICE, value=[0.0, 0.0])
    sim.set_node(path="/%s/system/vectors/uint16" % DEVICE, value={"elem_type": 1, "values": [1]})
    session = sim.sessions()[-1]["id"]
    since = len(sim.received(session=session, raw=False))
    run(settings, command="load")
    assert settings.getString("errortext") == ""

    assert server.getInt("/%s/pids/0/enable" % DEVICE) == 1
    assert server.getDouble("/%s/demods/0/rate" % DEVICE) == 1717
    assert sim.get_node(path="/%s/system/calib/offset" % DEVICE) == [1.5, 2.5]
    assert sim.get_node(path="/%s/system/vectors/uint16" % DEVICE) == {
        "elem_type": 1, "hex": bytes([7, 0, 8, 0, 9, 0]).hex()}

    listed = server.listNodes("/" + DEVICE, 15)
    sent = sets_after(sim, session, since)
    first_sync = [t for t, _, _ in sent].index(Msg.SYNC)
    disabled = {p.lower() for t, p, v in sent[:first_sync]}
    assert all(t == Msg.SET_INTEGER for t, _, v in sent[:first_sync])
    assert {p.lower() for p in listed if any(
        s in p for s in ("/PIDS/0/ENABLE", "/PLLS/1/AUTOBW", "/IMPS/0/ENABLE", "/SIGOUTS/0/AUTORANGE",
                         "/EXTREFS/0/ENABLE"))} <= disabled
    loaded = sent[first_sync + 1:]
    assert loaded[-1][0] == Msg.SYNC
    double_sets = [(t, p) for t, p, _ in loaded if t in (Msg.SET_DOUBLE, Msg.SYNC_SET_DOUBLE)]
    assert double_sets[-1] == (Msg.SYNC_SET_DOUBLE, listed[-1])
    assert all(t == Msg.SET_DOUBLE for t, _ in double_sets[:-1])
    assert (Msg.SET_COMPLEX, listed[listed.index("/%s/SYSTEM/CALIB/OFFSET" % DEVICE.upper())], [1.5, 2.5]) in loaded
    assert not messages(log, WARNING)


def write_entry(path, serial, nodes, devtype=DEVTYPE, options=()):
    root = ET.Element("settings", format="6")
    entry = ET.SubElement(root, "deviceSettings", deviceType=devtype, deviceSerial=serial)
    ET.SubElement(entry, "options")
    for option in options:
        ET.SubElement(entry.find("options"), "option").text = option
    tree = ET.SubElement(entry, "nodes")
    for key, (text, attributes) in nodes.items():
        element = tree
        for part in key.split("/"):
            element = element.find(part) if element.find(part) is not None else ET.SubElement(element, part)
        element.text = text
        element.attrib.update(attributes)
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


def test_load_of_a_handwritten_entry_converts_vectors_and_warns(settings, sim, tmp_path, log):
    write_entry(tmp_path / "hand.xml", "dev9", {
        "system/vectors/uint8": ("1,,300", {"vectortype": "uint8"}),
        "system/vectors/text": ("abc", {"vectortype": "asciiz"}),
        "sigouts/ch0/offset": ("nan", {}),
    }, options=("XY", "DEMOD4"))
    run(settings, device=DEVICE, path=str(tmp_path), filename="hand", command="load")
    assert settings.getString("errortext") == ""
    node = "/%s/system/vectors/" % DEVICE
    assert sim.get_node(path=node + "uint8") == {"elem_type": 0, "hex": bytes([1, 44]).hex()}
    assert sim.get_node(path=node + "text") == {"elem_type": 6, "hex": b"abc\0".hex()}
    warnings = messages(log, WARNING)
    assert "Path 'demods.ch0.rate' not found in settings file." in warnings
    assert ("Current device serial '%s' differs from the one saved in the settings file: 'dev9'" % DEVICE
            in warnings)
    assert ("Current device does not have the option 'XY' which is present in the settings file" in warnings)
    assert not any("DEMOD4" in w for w in warnings)


def test_load_of_several_devices_goes_by_serial(settings, server, tmp_path):
    path = save(settings, tmp_path, device="%s,%s" % (DEVICE, OTHER))
    server.setDouble("/%s/demods/1/rate" % OTHER, 3)
    run(settings, command="load", throwonerror=2)
    assert server.getDouble("/%s/demods/1/rate" % OTHER) == 1000
    # An entry missing for the first device: the second still loads.
    write_entry(path, OTHER, {"demods/ch1/rate": ("44", {})})
    run(settings, command="load")
    assert server.getDouble("/%s/demods/1/rate" % OTHER) == 44
    assert settings.getString("errortext") == ""


# Files nested too deep for the XML reader: behind each opening, markup
# the reader skips only up to its first '>', 100 000 nested elements.
DEEP_OPENINGS = ['<!"', "<![x", '<!DOCTYPE r ["]" > ', '<a"b>']


@pytest.mark.parametrize("opening", DEEP_OPENINGS, ids=range(len(DEEP_OPENINGS)))
def test_load_of_a_deeply_nested_file_is_refused(settings, tmp_path, log, opening):
    path = tmp_path / "deep.xml"
    path.write_text(opening + "<a>" * 100000)
    run(settings, device=DEVICE, path=str(tmp_path), filename="deep", command="load", throwonerror=0)
    assert settings.getString("errortext") == "Error during loading of settings."
    assert any("'%s' is nested deeper than 64 levels." % path in m for m in messages(log, ERROR))


@pytest.mark.parametrize("opening", DEEP_OPENINGS, ids=range(len(DEEP_OPENINGS)))
def test_save_leaves_a_deeply_nested_file(settings, tmp_path, log, opening):
    path = tmp_path / "deep.xml"
    content = opening + "<a>" * 100000
    path.write_text(content)
    run(settings, device=DEVICE, path=str(tmp_path), filename="deep", command="save", throwonerror=0)
    assert settings.getString("errortext") == "Error during saving of settings."
    assert any("'%s' is nested deeper than 64 levels." % path in m for m in messages(log, ERROR))
    assert path.read_text() == content


# Files that are not XML: the reader's message names the file and its line.

@pytest.mark.parametrize("content, where", [
    ("not a settings file", "(1): expected <"),
    ('<settings>\n  <deviceSettings deviceSerial=dev1234/>\n</settings>', "(2): expected ' or \""),
], ids=["text", "unquoted attribute"])
@pytest.mark.parametrize("throwonerror", [0, 1])
def test_load_of_a_file_that_is_not_xml_names_the_file(settings, tmp_path, log, content, where, throwonerror):
    path = tmp_path / "notxml.xml"
    path.write_text(content)
    expected = "Error loading settings: %s%s" % (path, where)
    settings.set([("device", DEVICE), ("path", str(tmp_path)), ("filename", "notxml"), ("command", "load"),
                  ("throwonerror", throwonerror)])
    if throwonerror:
        assert failures_of(settings, settings.execute) == [expected]
    else:
        settings.execute()
        wait_finished(settings)
        assert expected in messages(log, ERROR)
    assert settings.getString("errortext") == "Error loading settings."


# Missing files and throwonerror.

@pytest.mark.parametrize("throwonerror, errortext, logged, raised", [
    (0, "Settings file {} does not exist.", True, False),
    (2, "Settings file {} does not exist.", False, False),
    (1, "Error during loading of settings.", False, True),
])
def test_load_of_a_missing_file_by_throwonerror(settings, tmp_path, log, throwonerror, errortext, logged, raised):
    missing = str(tmp_path / "absent.xml")
    settings.set([("device", DEVICE), ("path", str(tmp_path)), ("filename", "absent"), ("command", "load"),
                  ("throwonerror", throwonerror)])
    if raised:
        texts = failures_of(settings, settings.execute)
        assert len(texts) == 1 and "Settings file %s does not exist." % missing in texts[0], texts
    else:
        settings.execute()
        wait_finished(settings)
    assert settings.getString("errortext") == errortext.format(missing)
    assert settings.getInt("finished") == 1
    assert any("does not exist" in m for m in messages(log, ERROR)) == logged


# Parameters.

def test_file_name_cannot_leave_the_directory(settings, tmp_path):
    (tmp_path / "inner").mkdir()
    save(settings, tmp_path / "inner", filename="../a/b")
    assert sorted(os.listdir(tmp_path / "inner")) == ["ab.xml"]


def test_default_directory_is_the_setting_folder_under_home(settings, tmp_path):
    assert settings.getString("path") == str(tmp_path / "Valtor Instruments" / "Corvane" / "WebServer" / "setting")


def test_unknown_command_runs_nothing_and_finishes(settings, tmp_path):
    run(settings, device=DEVICE, path=str(tmp_path), command="Save")
    assert settings.getInt("finished") == 1
    assert os.listdir(tmp_path) == []


def test_execute_without_device_is_refused(settings):
    with pytest.raises(RuntimeError, match="Device has not been set. The parameter /device must be set to a device "
                                           "ID in order for the device settings module to work."):
        settings.execute()


def test_ill_formed_device_list_fails_the_next_call(settings):
    settings.set("device", "dev1,x")
    with pytest.raises(RuntimeError, match="One or more device serials in device list 'dev1,x' is ill formed"):
        settings.getInt("finished")
    assert settings.getString("device") == "dev1,x"


def test_read_hands_the_nodes_over_once(settings):
    run(settings, device=DEVICE, command="read")
    first = settings.read(flat=True)
    assert "/%s/demods/0/rate" % DEVICE in first
    second = settings.read(flat=True)
    assert not any(path.startswith("/" + DEVICE) for path in second)
