"""The AWG module from Python against the simulator: a new module's
parameters and folders, triggers that wait for execute(), the AWG cores a
device, its channel grouping or a synchronised group address (seen in the
discovery line of a compilation and in the order the sequencers are
switched), and the enable state that follows the device."""

import os

import pytest

from awg_helpers import (GROUP, awg, awg_folder, awg_server, awg_sim, compile_string, home, run_trigger,  # noqa: F401
                         status_lines, wait_until, writes)
from conftest import WARNING, messages


def test_a_new_module_has_its_folders_and_a_read_only_directory(awg_server, home):
    folder = awg_folder(home)
    for name in ("waves/.cache/old", "src/keep"):
        os.makedirs(str(folder / name))
    for name in ("waves/.cache/index", "src/keep/prog.seq", "waves/w.csv"):
        (folder / name).write_text("1\n")
    module = awg_server.awgModule()
    try:
        assert module.getString("directory") == str(home / "Valtor Instruments" / "Corvane" / "WebServer")
        for name in ("src", "waves/.cache", "elf"):
            assert (folder / name).is_dir(), name
        assert os.listdir(str(folder / "waves/.cache")) == []
        assert (folder / "src/keep/prog.seq").exists() and (folder / "waves/w.csv").exists()
        for path in ("directory", "compiler/statusstring", "compiler/status", "elf/status", "elf/checksum",
                     "progress"):
            with pytest.raises(RuntimeError, match="Path %s is read-only." % path):
                module.set(path, 1 if path != "directory" else "/tmp")
        defaults = {"compiler/status": -1, "compiler/upload": 1, "compiler/start": 0, "elf/status": -1,
                    "elf/upload": 0, "elf/checksum": 0, "index": 0, "mds/group": 0, "awg/enable": 0}
        assert {path: module.getInt(path) for path in defaults} == defaults
        for path in ("compiler/sourcefile", "compiler/sourcestring", "compiler/waveforms", "compiler/statusstring",
                     "device", "elf/file"):
            assert module.getString(path) == "", path
        assert module.progress()[0] == 0.0
    finally:
        module.clear()


def test_a_source_string_compiles_only_after_execute(awg):
    sim, module, _ = awg
    module.set([("device", "dev10"), ("compiler/sourcestring", "wait(10);")])
    wait_until(lambda: module.getString("compiler/statusstring") == "Compilation started")
    assert module.getInt("compiler/status") == -1
    assert module.getString("compiler/sourcestring") == "wait(10);", "still waiting"
    module.execute()
    wait_until(lambda: module.getString("compiler/sourcestring") == "", what="the compilation")
    assert status_lines(module)[:3] == ["Compilation started", "Detected 1 devices with a total of 1 AWG cores.",
                                        "Compiling source string"]
    assert module.getInt("compiler/start") == 0 and module.getInt("elf/upload") == 0


@pytest.mark.parametrize("value, compiles", [(5, True), (1, True), (0, False)])
def test_compiler_start_is_clamped_to_one_and_zero_triggers_nothing(awg, home, value, compiles):
    sim, module, _ = awg
    module.set([("device", "dev10"), ("compiler/sourcefile", "prog.seq")])
    module.execute()
    module.set("compiler/start", value)
    if compiles:
        wait_until(lambda: module.getInt("compiler/start") == 0 and len(status_lines(module)) > 2)
        assert status_lines(module)[2] == "Compiling file " + str(awg_folder(home) / "src" / "prog.seq")
        assert module.getString("elf/file") == "prog.elf"
    else:
        module.execute()
        assert module.getString("compiler/statusstring") == ""


def detection_line(module):
    return next(line for line in status_lines(module) if line.startswith(("Detected", "No ", "Not ", "MDS ", "All ")))


@pytest.mark.parametrize("device, grouping, index, line", [
    ("dev8", 1, 1, "Detected 1 devices with a total of 2 AWG cores."),
    ("dev8", 2, 0, "Detected 1 devices with a total of 4 AWG cores."),
    ("dev8", 0, 3, "Detected 1 devices with a total of 1 AWG cores."),
    ("dev8", 5, 1, "Detected 1 devices with a total of 1 AWG cores."),
    ("dev10", 2, 1, "Detected 1 devices with a total of 1 AWG cores."),
])
def test_a_single_device_addresses_the_cores_of_its_grouping(awg, log, device, grouping, index, line):
    sim, module, _ = awg
    sim.set_node(path="/%s/system/awg/channelgrouping" % device, value=grouping)
    compile_string(module, "wait(1);", device=device, index=index)
    assert detection_line(module) == line
    assert ("Invalid channel grouping value: 5" in messages(log, WARNING)) == (grouping == 5)


def test_a_synchronised_group_counts_its_devices_and_puts_them_in_multi_device_mode(awg):
    sim, module, session = awg
    sim.set_node(path="/dev8/system/awg/channelgrouping", value=-1)
    sim.set_node(path=GROUP + "devices", value="dev8,,dev9")
    sim.set_node(path=GROUP + "status", value=2)
    compile_string(module, "wait(1);", device="dev8")
    assert detection_line(module) == "Detected 2 devices with a total of 6 AWG cores."
    assert [w[:3] for w in writes(sim, session) if w[0].endswith("channelgrouping")] == [
        ("/dev8/system/awg/channelgrouping", -1, "plain"), ("/dev9/system/awg/channelgrouping", -1, "plain")]


@pytest.mark.parametrize("devices, status, line", [
    ("", 2, "No synchronized devices found."),
    ("dev8", 2, "Not enough synchronized devices found."),
    ("dev8,dev9", 1, "MDS Devices not synchronized."),
    ("dev8,dev10", 2, "All synchronized devices must be of the same type"),
    ("dev8,*", 2, "No synchronized devices found."),
    ("dev8,dev9/awgs", 2, "No synchronized devices found."),
])
def test_a_group_that_cannot_be_used_is_refused(awg, devices, status, line):
    sim, module, session = awg
    sim.set_node(path="/dev8/system/awg/channelgrouping", value=-1)
    sim.set_node(path=GROUP + "devices", value=devices)
    sim.set_node(path=GROUP + "status", value=status)
    compile_string(module, "wait(1);", device="dev8")
    assert status_lines(module) == ["Compilation started", line]
    assert module.getInt("compiler/status") == 1
    assert [w for w in writes(sim, session) if w[0].endswith("channelgrouping")] == []


def enable_writes(sim, session, since=0):
    return [w for w in writes(sim, session, since) if w[0].endswith("/enable")]


def test_enabling_starts_the_master_core_last_and_disabling_stops_it_first(awg):
    sim, module, session = awg
    sim.set_node(path="/dev8/system/awg/channelgrouping", value=1)
    module.set([("device", "dev8"), ("index", 1), ("awg/enable", 1)])
    wait_until(lambda: len(enable_writes(sim, session)) == 2, what="the enable sets")
    (other, master) = enable_writes(sim, session)
    assert other[:3] == ("/dev8/awgs/3/enable", 1, "plain")
    assert master[:3] == ("/dev8/awgs/2/enable", 1, "sync")
    assert master[3] - other[3] >= 0.1
    module.set("awg/enable", 0)
    wait_until(lambda: len(enable_writes(sim, session)) == 4, what="the disable sets")
    assert [w[:3] for w in enable_writes(sim, session)[2:]] == [("/dev8/awgs/2/enable", 0, "sync"),
                                                                ("/dev8/awgs/3/enable", 0, "sync")]


@pytest.mark.parametrize("devices, plain, master", [
    ("dev8,dev9", ["/dev8/awgs/0", "/dev8/awgs/1", "/dev8/awgs/2", "/dev9/awgs/0", "/dev9/awgs/1"], "/dev8/awgs/3"),
    ("dev9,dev8", ["/dev9/awgs/1", "/dev8/awgs/0", "/dev8/awgs/1", "/dev8/awgs/2", "/dev8/awgs/3"], "/dev9/awgs/0"),
])
def test_the_master_of_a_group_is_the_first_devices_last_core_of_a_sirel8(awg, devices, plain, master):
    sim, module, session = awg
    for device in ("dev8", "dev9"):
        sim.set_node(path="/%s/system/awg/channelgrouping" % device, value=-1)
    sim.set_node(path=GROUP + "devices", value=devices)
    sim.set_node(path=GROUP + "status", value=2)
    module.set([("device", devices[:4]), ("awg/enable", 1)])
    wait_until(lambda: len(enable_writes(sim, session)) == 6, what="the enable sets")
    assert [w[:3] for w in enable_writes(sim, session)] == [(p + "/enable", 1, "plain") for p in plain] + [
        (master + "/enable", 1, "sync")]


@pytest.mark.parametrize("device, grouping, index, watched", [
    ("dev8", 1, 1, "/dev8/awgs/2/enable"),
    ("dev8", 0, 3, "/dev8/awgs/3/enable"),
    ("dev10", 0, 1, "/dev10/awgs/0/enable"),
])
def test_an_enable_event_of_the_watched_core_changes_awg_enable_without_a_set(awg, device, grouping, index,
                                                                               watched):
    sim, module, session = awg
    sim.set_node(path="/%s/system/awg/channelgrouping" % device, value=grouping)
    module.set([("device", device), ("index", index)])
    wait_until(lambda: any(e["type"] in (11, 28) and e["path"].lower() == watched
                           for e in sim.received(session=session)), what="the subscription")
    sim.set_node(path=watched, value=1)
    wait_until(lambda: module.getInt("awg/enable") == 1, what="awg/enable from the device")
    sim.set_node(path=watched, value=0)
    wait_until(lambda: module.getInt("awg/enable") == 0, what="awg/enable back to 0")
    assert enable_writes(sim, session) == []


def test_an_ill_formed_device_name_is_refused_before_any_node_is_written(awg):
    sim, module, session = awg
    for values in ([("device", "dev*")], [("awg/enable", 1)]):
        module.set(values)
        with pytest.raises(RuntimeError, match="Device name 'dev\\*' is ill formed."):
            module.execute()
    assert enable_writes(sim, session) == []


def test_a_group_without_any_core_fails_to_compile_and_to_upload(awg):
    sim, module, _ = awg
    for serial in ("dev12", "dev13"):
        sim.add_device(serial=serial, devtype="Sirel2")
    sim.set_node(path="/dev12/system/awg/channelgrouping", value=-1)
    sim.set_node(path=GROUP + "devices", value="dev12,dev13")
    sim.set_node(path=GROUP + "status", value=2)
    compile_string(module, "wait(1);", device="dev12")
    assert status_lines(module) == ["Compilation started", "Detected 2 devices with a total of 0 AWG cores."]
    assert module.getInt("compiler/status") == 1
    run_trigger(module, "elf/upload", 1, **{"elf/file": "x.elf"})
    assert status_lines(module) == ["Elf upload failed."]
    assert module.getInt("elf/status") == 1
