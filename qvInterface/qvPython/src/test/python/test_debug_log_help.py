"""The debug log and node help of qvDAQServer, and the discovery class
without a network. Logging is set up once per process, so this file keeps
the calls that set it up; its order matters: the server's setDebugLevel
comes first."""

import sys

import pytest

import qvPython

DEMOD = "/dev8/demods/0"


def test_log_path_is_empty_until_logging_is_set_up_then_names_this_program(server):
    assert server.getDebugLogpath() == ""
    server.setDebugLevel(3)
    assert "qvPythonLog" in server.getDebugLogpath()
    # The first program name stays.
    qvPython.qvDiscovery().setDebugLevel(3)
    assert "qvPythonDiscovery" not in server.getDebugLogpath()


@pytest.mark.parametrize("owner", ["server", "discovery"])
@pytest.mark.parametrize("level, severity, kept", [
    (9, 5, False), (10, 6, True), (0, 0, True), (2, 1, False), (2, 4, True)])
def test_the_level_filters_written_records(server, capfd, owner, level, severity, kept):
    (server if owner == "server" else qvPython.qvDiscovery()).setDebugLevel(level)
    capfd.readouterr()
    server.writeDebugLog(severity, "a record of severity %d" % severity)
    assert ("a record of severity %d" % severity in capfd.readouterr().err) == kept


def test_help_prints_the_node_descriptions_to_sys_stdout(server, capsys):
    server.help(DEMOD + "/order")
    out = capsys.readouterr().out
    assert out.endswith("\n")
    assert "/dev8/demods/0/order" in out.lower()


def test_long_help_goes_out_in_slices_of_1000_characters(server, monkeypatch):
    writes = []

    class Stdout:
        def write(self, text):
            writes.append(text)

        def flush(self):
            pass

    monkeypatch.setattr(sys, "stdout", Stdout())
    server.help("/dev8/*")
    text = "".join(writes[:-1])
    assert len(text) > 2000 and writes[-1] == "\n"
    assert [len(w) for w in writes[:-1]] == [1000] * (len(text) // 1000) + [len(text) % 1000] * (len(text) % 1000 > 0)


def test_discovery_without_records():
    discovery = qvPython.qvDiscovery()
    assert qvPython.qvDiscovery.__doc__.startswith("Class to find devices and get their connectivity properties.")
    with pytest.raises(RuntimeError) as raised:
        discovery.get("DEV2000")
    assert str(raised.value) == "Device not found."
    with pytest.raises(RuntimeError) as raised:
        discovery.find("")
    assert str(raised.value) == "No valid device serial string."
    for method, args in [("get", (2000,)), ("find", (None,)), ("setDebugLevel", ("3",))]:
        with pytest.raises(TypeError):
            getattr(discovery, method)(*args)
    with pytest.raises(OverflowError):
        discovery.setDebugLevel(-1)
