"""Shared by the AWG module tests: a simulator with AWG devices (dev8 a
Sirel8 with four cores, dev9 a Sirel4 with two, dev10 a Pellas) and a
qvDAQServer on it, a module whose folders lie in a temporary HOME, program
images made by the test-only program awgtool, and waits on the module's
parameters."""

import os
import struct
import sys
import time

import numpy as np
import pytest

import qvPython
from qvsim.process import SimulatorProcess

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "qvAWG",
                                "qvAWGCompilerLib", "src", "test", "python"))
import awgtool  # noqa: E402 (found through the path above)

DEVICES = "dev8:Sirel8,dev9:Sirel4,dev10:PellasLI"
GROUP = "/qv/mds/groups/0/"
# The version records of the two targets: compiler version, target name,
# minimum bitstream revision, 0.
VERSIONS = {"vosket": struct.pack("<I4sII", 63834, b"vosk", 59846, 0),
            "talumbo": struct.pack("<I4sII", 63834, b"talu", 38322, 0)}


@pytest.fixture(scope="module")
def awg_sim():
    with SimulatorProcess("--devices", DEVICES) as sim:
        yield sim


@pytest.fixture(scope="module")
def awg_server(awg_sim):
    return qvPython.qvDAQServer(awg_sim.host, awg_sim.port, 6)


@pytest.fixture
def home(tmp_path, monkeypatch):
    """HOME for the modules made in the test (they read it when made)."""
    monkeypatch.setenv("HOME", str(tmp_path))
    return tmp_path


def awg_folder(home):
    return home / "Valtor Instruments" / "Corvane" / "WebServer" / "awg"


@pytest.fixture
def awg(awg_sim, awg_server, home):
    """(simulator, module, its session id) with the simulator's nodes at
    their defaults."""
    awg_sim.reset()
    module = awg_server.awgModule()
    session = awg_sim.sessions()[-1]["id"]
    yield awg_sim, module, session
    module.clear()


def write_image(path, target="vosket", words=(1, 2, 3), version=None, extra=b""):
    """A program image with these code words and the target's version record
    (or `version` as the record's bytes; b"" leaves the record out), with
    `extra` bytes appended; returns its bytes."""
    os.makedirs(os.path.dirname(str(path)), exist_ok=True)
    record = VERSIONS[target] if version is None else version
    base = 0x80000000 if target == "vosket" else 0xD0000000
    steps = [awgtool.entry(base), awgtool.code(words)]
    if record:
        steps.append(awgtool.section(".version_bin", record))
    awgtool.elf_write(2, steps, str(path))
    if extra:
        with open(str(path), "ab") as f:
            f.write(extra)
    with open(str(path), "rb") as f:
        return f.read()


def wait_until(condition, limit=60.0, what="condition"):
    """Waits for `condition`; the limit leaves room for a loaded machine,
    where reading a large image can take a few tens of seconds."""
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, "no %s within %.0f s" % (what, limit)
        time.sleep(0.02)


def status_lines(module):
    return module.getString("compiler/statusstring").split("\n")


def run_trigger(module, path, value, **values):
    """Sets `values` and the trigger, executes, and waits until the run step
    has put the trigger back to idle."""
    module.set(list(values.items()) + [(path, value)])
    module.execute()
    idle = "" if isinstance(value, str) else 0
    get = module.getString if isinstance(value, str) else module.getInt
    wait_until(lambda: get(path) == idle, what="%s back to idle" % path)


def upload(module, **values):
    run_trigger(module, "elf/upload", 1, **values)


def compile_string(module, text, **values):
    run_trigger(module, "compiler/sourcestring", text, **values)


def progress(module):
    return float(np.asarray(module.progress()).ravel()[0])


def device_image(sim, path):
    return bytes.fromhex(sim.get_node(path=path)["hex"])


def writes(sim, session, since=0):
    """The session's sets, oldest first: (lower-case path, value, mode, time)."""
    return [(s["path"].lower(), s["value"], s["mode"], s["time"]) for s in sim.sets(session=session, since=since)]
