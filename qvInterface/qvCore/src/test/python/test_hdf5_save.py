"""HDF5 result files as h5py reads them: chunk groups, column datasets of
every node type, the two compound records and the node attributes, written
through the test-only save hook's "hdf5" writer."""

import os

import h5py
import numpy as np
import pytest

import savehook

TIMEBASE = 4.761904761904762e-9


def save(tmp_path, tree=None, trees=None, **options):
    options.setdefault("name", "run")
    return savehook.save("hdf5", tree=tree, trees=trees, directory=str(tmp_path), **options)


def h5file(tmp_path, path="run_000/run_00000.h5"):
    return h5py.File(os.path.join(tmp_path, path), "r")


def chunk(created, samples, **extra):
    return {"samples": samples, "header": {"createdtimestamp": created, "name": "run"}, **extra}


def demod(n, first=0):
    return {"timestamp": list(range(first, first + n)), "x": [0.5 * i for i in range(n)],
            "y": [-0.5 * i for i in range(n)], "frequency": {"all": 1e3}, "phase": {"all": 0.25},
            "dio": {"all": 4294967295}, "trigger": {"all": 1}, "auxin0": {"all": 0.0}, "auxin1": {"all": 1.0}}


def datasets(f):
    found = {}
    f.visititems(lambda name, obj: found.update({name: obj}) if isinstance(obj, h5py.Dataset) else None)
    return found


def test_chunks_created_together_share_a_chunk_group(tmp_path):
    tree = {"/dev8/demods/0/sample": {"type": "qvDemodSample", "multichunk": True,
                                      "chunks": [chunk(t, demod(3, t)) for t in (100, 200, 300)]},
            "/dev8/double": {"type": "CoreDouble", "multichunk": True, "timebase": 1e-6,
                             "chunks": [chunk(200, {"timestamp": [5, 6], "value": [1.5, 2.5]})]}}
    save(tmp_path, tree)
    with h5file(tmp_path) as f:
        assert sorted(f.keys()) == ["000", "001", "002"]
        assert [g for g in ("000", "001", "002") if "dev8/double" in f[g]] == ["001"]
        for group in ("000", "001", "002"):
            node = f[group + "/dev8/demods/0/sample"]
            assert node.attrs["nodetype"] == "qvDemodSample"
            assert node.attrs["timebase"] == TIMEBASE
            assert node["chunkheader"][0]["createdtimestamp"] == int(group) * 100 + 100
        double = f["001/dev8/double"]
        assert double.attrs["nodetype"] == "CoreDouble" and double.attrs["timebase"] == 1e-6
        np.testing.assert_array_equal(double["value"][()], [1.5, 2.5])
        for name, d in datasets(f).items():
            assert d.compression is None and d.chunks is None, name
        np.testing.assert_array_equal(f["002/dev8/demods/0/sample/dio"][()], [4294967295] * 3)
        assert f["002/dev8/demods/0/sample/dio"].dtype == np.uint64
        assert f.attrs["Corvane HDF5 Version"] == "1.0"
        assert f.attrs["author"] == "file created by Corvane, Valtor Instruments"
        assert sorted(f.attrs.keys()) == ["Corvane HDF5 Version", "Corvane Release", "Corvane Version",
                                          "author", "devicetype", "file creation date", "module"]


CHUNK_HEADER_OFFSETS = {
    "activerow": 0, "bandwidth": 8, "center": 24, "changedtimestamp": 32, "chunksizebytes": 40, "color": 48,
    "createdtimestamp": 56, "dataloss": 64, "flags": 68, "gridcoldelta": 72, "gridcoloffset": 80, "gridcols": 88,
    "griddirection": 92, "gridmode": 96, "gridoperation": 100, "gridrepetitions": 104, "gridrowdelta": 112,
    "gridrowoffset": 120, "gridrows": 128, "groupindex": 132, "moduleflags": 136, "name": 144, "nenbw": 152,
    "ratechange": 160, "status": 164, "systemtime": 168, "trigger": 176, "triggernumber": 184}


def test_chunk_and_sweeper_headers_are_fixed_compound_records(tmp_path):
    header = {"createdtimestamp": 9, "name": "sweep 1", "nenbw": 1.5, "gridrows": 1, "systemtime": 123}
    sweep = {"timestamp": [1], "samplecount": [2], "flags": [3], "sampleformat": [0], "sweepmode": [1],
             "bandwidthmode": [2], "doubleColumns": [{"grid": [1.0, 2.0], "value": [3.0, 4.0]}],
             "unsignedColumns": [{"count": [5, 6]}]}
    tree = {"/dev8/sweep": {"type": "CoreSweeperWave", "multichunk": True,
                            "chunks": [{"samples": sweep, "header": header, "data_loss": True, "trigger": 7}]}}
    save(tmp_path, tree)
    with h5file(tmp_path) as f:
        group = f["000/dev8/sweep"]
        record = group["chunkheader"]
        assert record.shape == (1,) and record.dtype.itemsize == 192
        assert {n: record.dtype.fields[n][1] for n in record.dtype.names} == CHUNK_HEADER_OFFSETS
        values = record[0]
        assert (values["nenbw"], values["name"], values["dataloss"], values["ratechange"]) == (1.5, b"sweep 1", 1, 0)
        assert (values["trigger"], values["systemtime"], values["gridrows"]) == (7, 123, 1)
        sweeper = group["sweeperheader"]
        assert sweeper.dtype.itemsize == 16
        assert {n: sweeper.dtype.fields[n][1] for n in sweeper.dtype.names} == {
            "samplecount": 0, "flags": 8, "sampleformat": 9, "sweepmode": 10, "bandwidthmode": 11}
        assert tuple(sweeper[0]) == (2, 3, 0, 1, 2)
        offsets = [d.id.get_offset() for d in (record, sweeper)]
    raw = open(os.path.join(tmp_path, "run_000/run_00000.h5"), "rb").read()
    chunk_record, sweeper_record = raw[offsets[0]:offsets[0] + 192], raw[offsets[1]:offsets[1] + 16]
    gaps = chunk_record[4:8] + chunk_record[16:24] + chunk_record[65:68] + chunk_record[161:164]
    assert gaps == bytes(18) and sweeper_record[12:16] == bytes(4)


def test_streamed_columns_grow_save_by_save(tmp_path):
    def streamed(values):
        return {"/dev8/demods/0/sample": {"type": "qvDemodSample", "chunks": [{"samples": demod(values)}]}}

    save(tmp_path, trees=[streamed(50), streamed(30)])
    with h5file(tmp_path) as f:
        x = f["000/dev8/demods/0/sample/x"]
        assert (x.shape, x.maxshape, x.chunks) == ((80,), (None,), (100,))
        np.testing.assert_array_equal(x[()], np.concatenate([0.5 * np.arange(50), 0.5 * np.arange(30)]))
        assert "chunkheader" not in f["000/dev8/demods/0/sample"]
    big = {"/dev8/big": {"type": "CoreDouble",
                         "chunks": [{"count": 250000, "samples": {"timestamp": {"start": 0, "step": 1},
                                                                  "value": {"all": 0.5}}}]}}
    save(tmp_path, big, sequence=1)
    with h5file(tmp_path, "run_001/run_00000.h5") as f:
        assert f["000/dev8/big/value"].chunks == (100000,)
        assert f["000/dev8/big/value"].shape == (250000,)


def test_an_empty_chunk_writes_one_row_of_the_last_value_once(tmp_path):
    node = {"type": "qvDemodSample", "last": {"timestamp": 77, "x": 2.5}, "chunks": [{"count": 0}]}
    save(tmp_path, trees=[{"/d": node}, {"/d": node}])
    with h5file(tmp_path) as f:
        group = f["000/d"]
        assert sorted(group.keys()) == sorted(["x", "y", "frequency", "phase", "auxin0", "auxin1", "timestamp",
                                               "dio", "trigger"])
        assert all(group[k].shape == (1,) for k in group.keys())
        assert group["x"][0] == 2.5 and np.isnan(group["y"][0]) and group["timestamp"][0] == 77
        assert len(group.attrs) == 0 and len(f.attrs) == 0


U8, U16, U32, U64, I16, I32, I64, F4, F8 = "u1", "u2", "u4", "u8", "i2", "i4", "i8", "f4", "f8"

SCOPE = {"timestamp": [5, 6], "firstsampletimestamp": [1, 2], "triggertimestamp": [3, 4], "dt": [1e-9, 2e-9],
         "enabledchannels": [1, 3], "channelenable": [[1, 0, 0, 0], [1, 1, 0, 0]],
         "channelinput": [[0, 1, 2, 3], [4, 5, 6, 7]], "triggerenable": [1, 0], "triggerinput": [2, 3],
         "channelbwlimit": [[1, 0, 1, 0], [0, 0, 0, 0]], "channelmath": [[0, 0, 0, 0], [1, 2, 3, 4]],
         "channelscaling": [[0.5, 1.0, 1.5, 2.0], [1.0, 1.0, 1.0, 1.0]],
         "channeloffset": [[0.25, 0.0, 0.0, 0.0], [1.0, 2.0, 3.0, 4.0]], "sequencenumber": [7, 8],
         "segmentnumber": [0, 1], "totalsegments": [1, 2], "blocknumber": [0, 0], "totalsamples": [3, 2],
         "datatransfermode": [0, 1], "blockmarker": [1, 1], "flags": [0, 4], "sampleformat": [2, 2],
         "samplecount": [3, 2], "waveFloat": [[0.5, 1.5, 2.5], [-1.5, 3.0]]}

SWEEP = {"timestamp": [1, 2], "samplecount": [2, 1], "flags": [1, 0], "sampleformat": [0, 0],
         "sweepmode": [0, 1], "bandwidthmode": [2, 0],
         "doubleColumns": [{"grid": [1.0, 2.0], "value": [0.5, 1.5]}, {"grid": [3.0], "value": [2.5]}],
         "unsignedColumns": [{"count": [4, 5]}, {"count": [6]}]}

SPECTRUM = {"timestamp": [1, 2], "samplecount": [1, 1], "flags": [0, 1], "sampleformat": [1, 1],
            "spectrummode": [0, 1], "window": [1, 2], "bandwidth": [1.0, 2.0], "rate": [3.0, 4.0],
            "center": [5.0, 6.0], "resolution": [7.0, 8.0], "aliasingreject": [9.0, 10.0], "nenbw": [1.5, 2.5],
            "overlap": [0.5, 0.25], "doubleColumns": [{"grid": [1.0], "r": [2.0]}, {"grid": [3.0], "r": [4.0]}]}

# Node type: (samples, {dataset: (dtype, values)}, nodetype attribute or None).
NODE_TYPES = {
    "CoreString": ({"timestamp": [1, 2], "value": ["a", "\u00e9t\u00e9"]},
                   {"timestamp": (U64, [1, 2]), "value": ("str", ["a", "\u00e9t\u00e9"])}, None),
    "std::string": ({"value": ["x", ""]}, {"value": ("str", ["x", ""])}, None),
    "CoreInteger": ({"timestamp": [1, 2], "value": [-5, 2**62]},
                    {"timestamp": (U64, [1, 2]), "value": (I64, [-5, 2**62])}, None),
    "unsigned long": ({"value": [0, 2**64 - 1]}, {"value": (U64, [0, 2**64 - 1])}, None),
    "qvDemodSample": ({"timestamp": [1, 2], "x": [0.5, 1.0], "y": [-0.25, 0.0], "frequency": [1e6, 2e6],
                       "phase": [0.1, 0.2], "dio": [3, 4294967295], "trigger": [0, 1], "auxin0": [1.0, 2.0],
                       "auxin1": [2.0, 3.0]},
                      {"x": (F8, [0.5, 1.0]), "y": (F8, [-0.25, 0.0]), "frequency": (F8, [1e6, 2e6]),
                       "phase": (F8, [0.1, 0.2]), "auxin0": (F8, [1.0, 2.0]), "auxin1": (F8, [2.0, 3.0]),
                       "timestamp": (U64, [1, 2]), "dio": (U64, [3, 4294967295]), "trigger": (U64, [0, 1])},
                      "qvDemodSample"),
    "qvAuxInSample": ({"timestamp": [1, 2], "ch0": [0.5, 1.5], "ch1": [2.5, 3.5]},
                      {"auxin0": (F8, [0.5, 1.5]), "auxin1": (F8, [2.5, 3.5]), "timestamp": (U64, [1, 2])}, None),
    "qvDioSample": ({"timestamp": [1, 2], "dio": [255, 4294967295]},
                    {"timestamp": (U64, [1, 2]), "dio": (U64, [255, 4294967295])}, None),
    "CoreDouble": ({"timestamp": [1000, 1001], "value": [0.125, -1.0]},
                   {"value": (F8, [0.125, -1.0]), "timestamp": (U64, [1000, 1001])}, "CoreDouble"),
    "CoreComplex": ({"timestamp": [1, 2], "real": [1.0, 2.0], "imag": [-1.0, 0.0]},
                    {"real": (F8, [1.0, 2.0]), "imag": (F8, [-1.0, 0.0]), "timestamp": (U64, [1, 2])}, None),
    "qvPwaWave": ({"timestamp": [1, 2], "samplecount": [10, 11], "frequency": [1e3, 2e3], "inputselect": [1, 2],
                   "oscselect": [0, 1], "harmonic": [1, 2], "type": [0, 1], "mode": [1, 0], "overflow": [0, 1],
                   "commensurable": [1, 0],
                   "bins": [{"binphase": [0.0, 0.5], "x": [1.0, 2.0], "y": [3.0, 4.0], "countbin": [5, 6]},
                            {"binphase": [0.25], "x": [7.0], "y": [8.0], "countbin": [9]}]},
                  {"frequency": (F8, [1e3, 2e3]), "binphase": (F8, [0.0, 0.5, 0.25]), "x": (F8, [1.0, 2.0, 7.0]),
                   "y": (F8, [3.0, 4.0, 8.0]), "type": (U8, [0, 1]), "mode": (U8, [1, 0]),
                   "overflow": (U8, [0, 1]), "commensurable": (U8, [1, 0]), "inputselect": (U32, [1, 2]),
                   "oscselect": (U32, [0, 1]), "harmonic": (U32, [1, 2]), "countbin": (U32, [5, 6, 9]),
                   "timestamp": (U64, [1, 2]), "samplecount": (U64, [10, 11])}, "qvPwaWave"),
    "qvScopeWave": (SCOPE,
                    {"channelscaling": (F4, [0.5, 1.0, 1.5, 2.0, 1.0, 1.0, 1.0, 1.0]),
                     "wave": (F4, [0.5, 1.5, 2.5, -1.5, 3.0]), "dt": (F8, [1e-9, 2e-9]),
                     "channeloffset": (F8, [0.25, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0]),
                     "channelenable": (U8, [1, 0, 0, 0, 1, 1, 0, 0]), "channelinput": (U8, list(range(8))),
                     "triggerenable": (U8, [1, 0]), "triggerinput": (U8, [2, 3]),
                     "channelbwlimit": (U8, [1, 0, 1, 0, 0, 0, 0, 0]),
                     "channelmath": (U8, [0, 0, 0, 0, 1, 2, 3, 4]), "datatransfermode": (U8, [0, 1]),
                     "blockmarker": (U8, [1, 1]), "flags": (U8, [0, 4]), "sampleformat": (U8, [2, 2]),
                     "enabledchannels": (U32, [1, 3]), "sequencenumber": (U32, [7, 8]),
                     "segmentnumber": (U32, [0, 1]), "totalsegments": (U32, [1, 2]), "blocknumber": (U32, [0, 0]),
                     "timestamp": (U64, [5, 6]), "firstsampletimestamp": (U64, [1, 2]),
                     "triggertimestamp": (U64, [3, 4]), "totalsamples": (U64, [3, 2]),
                     "samplecount": (U64, [3, 2])}, "qvScopeWave"),
    "qvTreeChanged": ({"timestamp": [1, 2], "action": [1, 2], "name": ["/dev8/a", "/dev8/b"]},
                      {"timestamp": (U64, [1, 2]), "action": (U64, [1, 2]), "name": ("str", ["/dev8/a", "/dev8/b"])},
                      None),
    "CoreSweeperWave": (SWEEP, {"grid": (F8, [1.0, 2.0, 3.0]), "value": (F8, [0.5, 1.5, 2.5]),
                                "timestamp": (U64, [1, 2]), "count": (U64, [4, 5, 6])}, "CoreSweeperWave"),
    "CoreSpectrumWave": (SPECTRUM,
                         {"moduleheader/bandwidth": (F8, [1.0, 2.0]), "moduleheader/rate": (F8, [3.0, 4.0]),
                          "moduleheader/center": (F8, [5.0, 6.0]), "moduleheader/resolution": (F8, [7.0, 8.0]),
                          "moduleheader/aliasingreject": (F8, [9.0, 10.0]), "moduleheader/nenbw": (F8, [1.5, 2.5]),
                          "moduleheader/overlap": (F8, [0.5, 0.25]), "grid": (F8, [1.0, 3.0]),
                          "r": (F8, [2.0, 4.0]), "moduleheader/flags": (U8, [0, 1]),
                          "moduleheader/sampleformat": (U8, [1, 1]), "moduleheader/spectrummode": (U8, [0, 1]),
                          "moduleheader/window": (U8, [1, 2]), "timestamp": (U64, [1, 2]),
                          "moduleheader/samplecount": (U64, [1, 1])}, None),
    "CoreAdvisorWave": ({"timestamp": [1, 2], "samplecount": [1, 2], "flags": [0, 1], "sampleformat": [0, 1],
                         "columns": [{"grid": [1.0], "x": [2.0], "y": [3.0]},
                                     {"grid": [4.0, 5.0], "x": [6.0, 7.0], "y": [8.0, 9.0]}]},
                        {"grid": (F8, [1.0, 4.0, 5.0]), "x": (F8, [2.0, 6.0, 7.0]), "y": (F8, [3.0, 8.0, 9.0]),
                         "moduleheader/flags": (U8, [0, 1]), "moduleheader/sampleformat": (U8, [0, 1]),
                         "timestamp": (U64, [1, 2]), "moduleheader/samplecount": (U64, [1, 2])}, None),
    "CoreAsyncReply": ({"timestamp": [1, 2], "sampletimestamp": [3, 4], "command": [5, 65535],
                        "resultcode": [0, 4294967295], "tag": [7, 8]},
                       {"command": (U16, [5, 65535]), "resultcode": (U32, [0, 4294967295]), "tag": (U32, [7, 8]),
                        "timestamp": (U64, [1, 2]), "sampletimestamp": (U64, [3, 4])}, None),
    "CoreVectorData": ({"timestamp": [1, 2], "flags": [0, 2], "elementType": [0, 0], "data": [[1, 2, 3], [4, 5, 6, 7, 8]]},
                       {"flags": (U8, [0, 2]), "vector": (U8, [1, 2, 3, 4, 5, 6, 7, 8]),
                        "timestamp": (U64, [1, 2]), "vectorlength": (U64, [3, 5])}, None),
    "CoreImpedanceSample": ({"timestamp": [1, 2], "realz": [50.0, 51.0], "imagz": [-20.0, -21.0],
                             "frequency": [1e3, 2e3], "phase": [0.1, 0.2], "flags": [3, 4], "trigger": [0, 1],
                             "param0": [1.0, 2.0], "param1": [3.0, 4.0], "drive": [0.1, 0.2], "bias": [0.0, 1.0]},
                            {"real": (F8, [50.0, 51.0]), "imag": (F8, [-20.0, -21.0]), "frequency": (F8, [1e3, 2e3]),
                             "phase": (F8, [0.1, 0.2]), "param0": (F8, [1.0, 2.0]), "param1": (F8, [3.0, 4.0]),
                             "drive": (F8, [0.1, 0.2]), "bias": (F8, [0.0, 1.0]), "flags": (U32, [3, 4]),
                             "trigger": (U32, [0, 1]), "timestamp": (U64, [1, 2])}, None),
    "CoreCounterSample": ({"timestamp": [1, 2], "counter": [-1, 7], "trigger": [0, 1]},
                          {"trigger": (U32, [0, 1]), "timestamp": (U64, [1, 2]), "counter": (I32, [-1, 7])}, None),
    "CoreTriggerSample": ({"timestamp": [1, 2], "sampletick": [3, 4], "trigger": [5, 6], "missedtriggers": [7, 8],
                           "awgtrigger": [9, 10], "dio": [11, 12], "sequenceindex": [13, 14]},
                          {"timestamp": (U64, [1, 2]), "sampletick": (U64, [3, 4]), "trigger": (U64, [5, 6]),
                           "missedtriggers": (U64, [7, 8]), "awgtrigger": (U64, [9, 10]), "dio": (U64, [11, 12]),
                           "sequenceindex": (U64, [13, 14])}, None),
}


@pytest.mark.parametrize("node_type", sorted(NODE_TYPES))
def test_every_node_type_has_its_columns(tmp_path, node_type):
    samples, expected, nodetype = NODE_TYPES[node_type]
    save(tmp_path, {"/dev8/node": {"type": node_type, "multichunk": True, "timebase": 1e-8,
                                   "chunks": [chunk(5, samples)]}})
    with h5file(tmp_path) as f:
        group = f["000/dev8/node"]
        found = {name: d for name, d in datasets(group).items() if name not in ("chunkheader", "sweeperheader")}
        assert sorted(found) == sorted(expected)
        for name, (dtype, values) in expected.items():
            d = found[name]
            if dtype == "str":
                assert h5py.check_string_dtype(d.dtype).encoding == "utf-8", name
                assert list(d.asstr()[()]) == values, name
            else:
                assert d.dtype == np.dtype(dtype), name
                assert d.shape == (len(values),), name
                np.testing.assert_array_equal(d[()], np.array(values, dtype=dtype), err_msg=name)
        assert ("sweeperheader" in group) == (node_type == "CoreSweeperWave")
        assert group["chunkheader"][0]["createdtimestamp"] == 5
        if nodetype is None:
            assert len(group.attrs) == 0
        else:
            assert dict(group.attrs) == {"nodetype": nodetype, "timebase": 1e-8}


@pytest.mark.parametrize("rows, shape", [(1, (10,)), (5, (5, 2)), (4, (10,)), (12, (10,))])
def test_grid_rows_shape_a_column_only_when_it_fills_whole_rows(tmp_path, rows, shape):
    samples = {"timestamp": list(range(10)), "value": [0.5 * i for i in range(10)]}
    save(tmp_path, {"/dev8/grid": {"type": "CoreDouble", "multichunk": True,
                                   "chunks": [{"samples": samples, "header": {"createdtimestamp": 1,
                                                                              "gridrows": rows}}]}})
    with h5file(tmp_path) as f:
        value = f["000/dev8/grid/value"]
        assert value.shape == shape
        np.testing.assert_array_equal(value[()].ravel(), samples["value"])


@pytest.mark.parametrize("buffer, dtype", [("wave16", np.int16), ("wave32", np.int32), ("waveFloat", np.float32)])
def test_scope_samples_of_every_format_get_their_wave(tmp_path, buffer, dtype):
    samples = {"timestamp": [1, 2], buffer: [[1, -2, 3], [4]]}
    save(tmp_path, {"/dev8/scopes/0/wave": {"type": "qvScopeWave", "multichunk": True,
                                            "chunks": [chunk(1, samples)]}})
    with h5file(tmp_path) as f:
        wave = f["000/dev8/scopes/0/wave/wave"]
        assert wave.dtype == dtype
        np.testing.assert_array_equal(wave[()], [1, -2, 3, 4])
