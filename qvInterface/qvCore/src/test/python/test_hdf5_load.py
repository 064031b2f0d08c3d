"""Saving and loading HDF5 result files through the test-only save hook:
passes and chunk groups, file roll-over, the folder size, failed saves,
and loading files back (round trips, refusals, hostile files)."""

import os

import h5py
import numpy as np
import pytest

import savehook

VERSION_MESSAGE = "Loading supported only for CorvaneHDF5Version 0.000000 to 1.990000"
OUTSIDE_NODES = "Cannot load file, found data outside of nodes."


def save(tmp_path, tree=None, trees=None, **options):
    options.setdefault("name", "run")
    options.setdefault("module", "scopeModule")
    options.setdefault("devicetype", "OndraLI")
    return savehook.save("hdf5", tree=tree, trees=trees, directory=str(tmp_path), **options)


def load(file, **options):
    options.setdefault("module", "scopeModule")
    options.setdefault("devicetype", "OndraLI")
    options.setdefault("device", "dev3")
    return savehook.load("hdf5", file=str(file), **options)


def doubles(*created, samples=2, multichunk=True):
    return {"type": "CoreDouble", "multichunk": multichunk,
            "chunks": [{"samples": {"timestamp": {"start": 10 * k, "step": 1}, "value": {"start": k, "step": 0.5}},
                        "count": samples, "header": {"createdtimestamp": t, "name": "run"}}
                       for k, t in enumerate(created)]}


def groups(file):
    found = []
    with h5py.File(file, "r") as f:
        f.visititems(lambda name, obj: found.append(name) if isinstance(obj, h5py.Group) else None)
    return found


def test_chunk_groups_follow_the_creation_times_of_all_nodes(tmp_path):
    answer = save(tmp_path, {"/a": doubles(7, 9), "/b": doubles(9, 12)})
    assert groups(answer["result"]["file"]) == ["000", "000/a", "001", "001/a", "001/b", "002", "002/b"]


def test_every_chunk_is_written_whatever_its_creation_time(tmp_path):
    answer = save(tmp_path, {"/a": doubles(), "/b": doubles(5, 5), "/c": doubles(0, 0)})
    with h5py.File(answer["result"]["file"], "r") as f:
        assert [f[g + "/b/value"][0] for g in ("000", "001")] == [0.0, 1.0]
        assert [f[g + "/c/value"][0] for g in ("002", "003")] == [0.0, 1.0]


def test_a_file_above_1e9_bytes_rolls_over_and_the_folder_size_adds_up(tmp_path):
    streamed = {"/s": doubles(0, multichunk=False)}
    first = save(tmp_path, streamed)
    os.truncate(first["result"]["file"], 1000000001)
    second = save(tmp_path, streamed)
    assert second["result"]["file"].endswith("run_000/run_00001.h5")
    assert [f["path"] for f in second["files"]] == ["run_000/run_00000.h5", "run_000/run_00001.h5"]
    assert second["result"]["foldersize"] == sum(f["bytes"] for f in second["files"])
    with h5py.File(second["result"]["file"], "r") as f:
        assert f["000/s/value"].shape == (2,)


def test_a_failed_save_leaves_the_next_save_a_new_file(tmp_path):
    tree = {"/n": doubles(1)}
    saves = save(tmp_path, trees=[tree, tree, tree])["result"]["saves"]
    assert saves[0]["file"].endswith("run_000/run_00000.h5")
    assert saves[1]["error"].startswith('Unable to create the dataset "value"')
    assert saves[2]["file"].endswith("run_000/run_00001.h5")
    for save_ in (saves[0], saves[2]):
        with h5py.File(save_["file"], "r") as f:
            np.testing.assert_array_equal(f["000/n/value"][()], [0.0, 0.5])


def scope_chunk(created, wave, name="run"):
    samples = {"timestamp": [created], "firstsampletimestamp": [1], "triggertimestamp": [2], "dt": [1e-9],
               "enabledchannels": [1], "channelenable": [[1, 0, 0, 0]], "channelinput": [[0, 1, 2, 3]],
               "triggerenable": [1], "triggerinput": [2], "channelbwlimit": [[0, 1, 0, 0]],
               "channelmath": [[0, 0, 2, 0]], "channelscaling": [[0.5, 1.0, 1.0, 1.0]],
               "channeloffset": [[0.25, 0.0, 0.0, 0.0]], "sequencenumber": [3], "segmentnumber": [0],
               "totalsegments": [1], "blocknumber": [0], "totalsamples": [len(wave)], "datatransfermode": [0],
               "blockmarker": [1], "flags": [0], "sampleformat": [2], "samplecount": [len(wave)],
               "waveFloat": [wave]}
    return {"samples": samples, "header": {"createdtimestamp": created, "name": name, "status": 5}}


def test_a_saved_file_loads_back_under_the_new_device(tmp_path):
    sweep = {"timestamp": [4], "samplecount": [2], "flags": [0], "sampleformat": [0], "sweepmode": [1],
             "bandwidthmode": [0],
             "doubleColumns": [{"grid": [1.0, 2.0], "bandwidth": [3.0, 4.0], "value": [5.0, 6.0],
                                "stddev": [0.0, 0.1], "pwr": [25.0, 36.0]}],
             "unsignedColumns": [{"count": [7, 8]}]}
    tree = {"/dev8/scopes/0/wave": {"type": "qvScopeWave", "multichunk": True, "timebase": 2e-9,
                                    "chunks": [scope_chunk(40, [0.5, -1.5, 2.5]), scope_chunk(41, [1.0])]},
            "/dev8/sweeps/0/sample": {"type": "CoreSweeperWave", "multichunk": True,
                                      "chunks": [{"samples": sweep, "header": {"createdtimestamp": 40}}]},
            "/dev8/value": doubles(40, samples=3)}
    answer = save(tmp_path, tree)
    loaded = load(answer["result"]["file"], tick=1000)
    assert sorted(loaded) == ["/dev3/scopes/0/wave", "/dev3/sweeps/0/sample", "/dev3/value"]
    scope = loaded["/dev3/scopes/0/wave"]
    assert scope["multichunk"] is True and scope["timebase"] == 2e-9
    assert [c["header"]["name"] for c in scope["chunks"]] == ["loaded run", "loaded run"]
    assert [c["header"]["status"] for c in scope["chunks"]] == [0, 0]
    created = [c["header"]["createdtimestamp"] for c in scope["chunks"]]
    assert created[1] == created[0] + 1 and created[0] > 1000
    first = scope["chunks"][0]["samples"]
    np.testing.assert_array_equal(first["waveFloat"][0], [0.5, -1.5, 2.5])
    assert first["channelmath"][0].tolist() == [0, 0, 2, 0] and first["triggerinput"][0] == 2
    np.testing.assert_array_equal(first["channelscaling"][0], [0.5, 1.0, 1.0, 1.0])
    sweeper = loaded["/dev3/sweeps/0/sample"]["chunks"][0]["samples"]
    np.testing.assert_array_equal(sweeper["doubleColumns"][0]["pwr"], [25.0, 36.0])
    np.testing.assert_array_equal(sweeper["unsignedColumns"][0]["count"], [7, 8])
    assert sweeper["sweepmode"][0] == 1 and sweeper["timestamp"][0] == 4
    value = loaded["/dev3/value"]["chunks"][0]["samples"]
    np.testing.assert_array_equal(value["value"], [0.0, 0.5, 1.0])
    np.testing.assert_array_equal(value["timestamp"], [0, 1, 2])


def edit(file, code):
    with h5py.File(file, "a") as f:
        exec(code, {"f": f, "np": np, "h5py": h5py})


@pytest.mark.parametrize("version, loads", [("1.0", True), ("1.99", True), ("abc", True), ("2.0", False),
                                            ("-1", False)])
def test_the_format_version_must_lie_between_0_and_1_99(tmp_path, version, loads):
    file = save(tmp_path, {"/dev8/value": doubles(5)})["result"]["file"]
    edit(file, f"del f.attrs['Corvane HDF5 Version']\nf.attrs['Corvane HDF5 Version'] = '{version}'")
    if loads:
        assert list(load(file)) == ["/dev3/value"]
    else:
        with pytest.raises(savehook.SaveHookError, match="^" + VERSION_MESSAGE + "$"):
            load(file)


@pytest.mark.parametrize("code, message", [
    ("f['stray'] = [1.0]", OUTSIDE_NODES),
    ("f['/000/dev8/stray'] = [1.0]", OUTSIDE_NODES),
    ("f['/000/dev8/value'].attrs['nodetype'] = 'qvDemodSample'", "Unknown node type. Cannot load file."),
    ("f['other'] = h5py.ExternalLink('/etc/passwd', '/')",
     "Cannot load file, '/other' is a link to an object that is not stored in this file."),
    ("f['/000/dev8/loop'] = f['/000']", "Cannot load file, the group '/000/dev8/loop' is linked more than once."),
    ("g = f['/000/dev8/value']\ndel g['value']\ng.create_dataset('value', shape=(2**50,), dtype='f8', chunks=(10,))",
     "Cannot load file, '/000/dev8/value/value' is larger than the file."),
])
def test_files_that_break_the_rules_are_refused(tmp_path, code, message):
    file = save(tmp_path, {"/dev8/value": doubles(5)})["result"]["file"]
    edit(file, code)
    with pytest.raises(savehook.SaveHookError, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$"):
        load(file)


def test_module_and_device_type_must_match(tmp_path):
    file = save(tmp_path, {"/dev8/value": doubles(5)})["result"]["file"]
    with pytest.raises(savehook.SaveHookError, match="^Loading only allowed for same device types$"):
        load(file, devicetype="OndraIA")
    with pytest.raises(savehook.SaveHookError, match="^Loading data from different module.$"):
        load(file, module="sweep")


def test_chunk_groups_of_four_digits_load_and_loads_append(tmp_path):
    file = save(tmp_path, {"/dev8/value": doubles(5)})["result"]["file"]
    edit(file, "f.move('/000', '/1000')")
    loaded = load(file, loads=2)
    chunks = loaded["/dev3/value"]["chunks"]
    assert len(chunks) == 2
    assert chunks[1]["header"]["createdtimestamp"] == chunks[0]["header"]["createdtimestamp"] + 1
