"""A user compensation from Python, as a user runs it against the simulated
analysers' loads: the steps of SOL in turn, the transfer of the result as
one blob whose traces are the loads that were connected, the save and load
of the device's compensation, a transfer refused before the compensation is
complete, and requests that wait for a device and for execute."""

import os
import time

import numpy as np
import pytest

import calib_probe
from calib_blob import read_blob
from conftest import messages
from impedance_helpers import STATUS, Compensation, bench, compensation, impedance  # noqa: F401 (fixtures)

USER_BLOB = "/dev2/raw/impedance/calib/user/binarydata"
SHORT, OPEN, LOAD = 0, 1, 2
# The SOL loads in turn: 0.1 Ohm, 1 GOhm parallel to 5 pF, 1 kOhm.
SOL_LOADS = [(0.1, 0.0), (1e9, 5e-12), (1000.0, 0.0)]


def test_sol_walks_its_loads_then_transfers_saves_and_loads(bench, compensation):
    sim, _ = bench
    c = compensation("dev2", mode=7, filename="bench")
    reports = [c.step(r, cap) for r, cap in SOL_LOADS]
    assert [(status, step) for status, step, _ in reports] == [(1, 1), (3, 2), (7, 2)]
    for (_, _, message), name in zip(reports, ["SHORT", "OPEN", "LOAD"]):
        assert message.startswith("Started calibration step %s.\n" % name)
        assert message.endswith("Calibration step %s successfully finished." % name)
    assert c.module.getInt("calibrate") == 0

    since = c.mark()
    c.request("todevice")
    assert len(c.vector_writes(USER_BLOB, since)) == 1
    assert c.module.getInt("todevice") == 0
    assert c.module.getString("message").endswith("Transfer to device succeeded.")
    blob = c.blob(USER_BLOB)
    record = read_blob(blob)
    assert record["mode"] == 7 and record["points"] == 10
    trace = record["traces"][0]
    frequency = np.array(trace["frequency"])
    np.testing.assert_allclose(frequency, np.geomspace(10e3, 100e3, 10), rtol=1e-6)
    data = np.array(trace["data"])
    for index, (r, cap) in zip((SHORT, OPEN, LOAD), SOL_LOADS):
        np.testing.assert_allclose(data[index], impedance(frequency, r, cap), rtol=1e-9, err_msg=str(index))
    # The references: an ideal short and open and the third load's parameters.
    references = ([0.0, 0.0], [1e18, 0.0], [1000.0, 6.57e-15])
    assert (trace["shortRL"], trace["openRC"], trace["loadRC"]) == references
    assert (trace["short2TRL"], trace["open2TRC"], trace["load2TRC"]) == references

    # The device shows what it was given as its user compensation text.
    text = calib_probe.ok("writeJson", calib=calib_probe.ok("parseBlob", bytes=blob)["calib"])["bytes"]
    sim.set_node(path="/dev2/system/impedance/calib/user/data", value={"elem_type": 0, "hex": text.hex()})
    sim.set_node(path="/dev2/system/impedance/calib/user/valid", value=1)
    # The default directory, under HOME; a save does not make it.
    directory = c.module.getString("path")
    assert directory.startswith(os.environ["HOME"])
    os.makedirs(directory)
    c.request("save")
    assert c.module.getString("message").endswith("Successfully saved user compensation as 'bench.cal'.")
    saved = os.path.join(directory, "bench.cal")
    with open(saved, "rb") as f:
        assert f.read() == text

    sim.set_node(path=USER_BLOB, value={"elem_type": 0, "hex": ""})
    since = c.mark()
    c.request("load")
    assert c.module.getInt("load") == 0
    assert c.module.getString("message").endswith("Successfully loaded user compensation 'bench.cal'.")
    assert len(c.vector_writes(USER_BLOB, since)) == 1
    # The file's text as a blob: the JSON text keeps fewer digits than the first one.
    loaded = calib_probe.ok("parseJson", bytes=text, serial="dev2")["calib"]
    assert c.blob(USER_BLOB) == calib_probe.ok("writeBlob", calib=loaded)["bytes"]
    np.testing.assert_allclose(read_blob(c.blob(USER_BLOB))["traces"][0]["data"], data, rtol=1e-6)


def test_a_transfer_waits_for_the_complete_compensation(bench, compensation, log):
    c = compensation("dev2", mode=7)
    for r, cap in SOL_LOADS[:2]:
        c.step(r, cap)
    assert c.module.getInt("status") == 3
    before = c.module.getString("message")
    since = c.mark()
    c.module.set([("todevice", 1), ("calibrate", 0)])
    c.request("todevice")
    assert "Status 3, expected 7" in messages(log, STATUS)
    assert (c.module.getInt("todevice"), c.module.getInt("calibrate"), c.module.getInt("status")) == (0, 0, 3)
    assert c.vector_writes(USER_BLOB, since) == []
    assert c.module.getString("message") == before


@pytest.mark.parametrize("first", ["device", "execute"])
def test_a_request_waits_for_a_device_and_for_execute(bench, first):
    sim, server = bench
    c = Compensation(sim, server, device="", mode=7, execute=False)
    givers = {"execute": c.module.execute,
              # A device sets its family's sweep: the short one again.
              "device": lambda: c.module.set([("device", "dev2"), ("freq/start", 10e3), ("freq/stop", 100e3),
                                              ("freq/samplecount", 10)])}
    try:
        sim.impedance_load(serial="dev2", r=0.1)
        c.module.set("calibrate", 1)
        since = c.mark()
        second = "execute" if first == "device" else "device"
        for given, then in (("nothing", first), (first, second)):
            time.sleep(0.5)
            assert (c.module.getInt("calibrate"), c.module.getInt("status")) == (1, 0), given
            assert not [e for e in c.device_log(since) if e[0] == "set"], given
            assert c.module.getString("message") == "", given
            givers[then]()
        c.wait_for(lambda: c.module.getInt("calibrate") == 0, limit=60)
        assert (c.module.getInt("status"), c.module.getInt("step")) == (1, 1)
        assert c.module.getString("message").endswith("Calibration step SHORT successfully finished.")
    finally:
        c.clear()
