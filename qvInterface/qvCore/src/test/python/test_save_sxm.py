"""SXM scan-image files through the save hook: header lines, the marker
bytes and the big-endian float32 images read back with numpy."""

import re

import numpy as np
import pytest

import savehook

MARK = b":SCANIT_END:\n\x1a\x04"


def grid(cols, rows, direction=0, **fields):
    return {"gridcols": cols, "gridrows": rows, "griddirection": direction, **fields}


def save(tmp_path, tree, **options):
    return savehook.save("sxm", tree, directory=str(tmp_path), name=options.pop("name", "S"), **options)


def read(path):
    data = path.read_bytes()
    head, tail = data.split(MARK, 1)
    return (head + MARK[:-2]).decode(), np.frombuffer(tail, ">f4")


def header_value(header, keyword):
    lines = header.split("\n")
    return lines[lines.index(f":{keyword}:") + 1]


def double_node(values, header, path="/dev8/value"):
    return {path: {"type": "CoreDouble", "chunks": [{"samples": {"timestamp": list(range(len(values))),
                                                                 "value": values}, "header": header}]}}


def test_double_grid_gives_forward_and_mirrored_backward_images(tmp_path):
    save(tmp_path, double_node([1.0, 2.0, 3.0, 4.0, 5.0, 6.0], grid(3, 2)))
    header, images = read(tmp_path / "S_000/dev8_value_00000.sxm")
    np.testing.assert_array_equal(images, [1, 2, 3, 4, 5, 6, 3, 2, 1, 6, 5, 4])
    assert header_value(header, "SCAN_PIXELS") == "3\t2"
    assert header.split(":DATA_INFO:\n")[1] == \
        "Channel\tName\tUnit\tDirection\tCalibration\tOffset\n0\tval\t-\tboth\t0.0E+0\t0.0E+0\n\n:SCANIT_END:\n"


def test_bidirectional_grid_alternates_rows_between_the_images(tmp_path):
    save(tmp_path, double_node([1.0, 2.0, 3.0, 4.0, 5.0, 6.0], grid(3, 2, 2)))
    header, images = read(tmp_path / "S_000/dev8_value_00000.sxm")
    np.testing.assert_array_equal(images, [1, 2, 3, 4, 5, 6])
    assert header_value(header, "SCAN_PIXELS") == "3\t1"
    assert header_value(header, "Grid>Rows") == "1"
    assert header_value(header, "Grid>Scan direction") == "bidirectional"


@pytest.mark.parametrize("count, direction, rows, forward, backward", [
    (4, 0, 2, [1, 2, 3, 4, None, None], [3, 2, 1, None, None, 4]),
    (8, 0, 2, [1, 2, 3, 4, 5, 6], [3, 2, 1, 6, 5, 4]),
    (7, 2, 3, [1, 2, 3], [4, 5, 6]),
    (5, 2, 2, [1, 2, 3], [4, 5, None]),
])
def test_every_image_holds_exactly_the_declared_pixels(tmp_path, count, direction, rows, forward, backward):
    values = [float(v) for v in range(1, count + 1)]
    save(tmp_path, double_node(values, grid(3, rows, direction)))
    header, images = read(tmp_path / "S_000/dev8_value_00000.sxm")
    cols, image_rows = map(int, header_value(header, "SCAN_PIXELS").split("\t"))
    assert len(images) == 2 * cols * image_rows
    expected = np.array([np.nan if v is None else v for v in forward + backward], dtype=">f4")
    np.testing.assert_array_equal(images, expected)


def test_header_lines_hold_the_chunk_header_fields(tmp_path):
    fields = grid(4, 2, 1, gridmode=4, gridoperation=1, gridrepetitions=3, bandwidth=1000.0, center=1e6,
                  nenbw=1.5)
    save(tmp_path, double_node([0.5] * 8, fields))
    path = tmp_path / "S_000/dev8_value_00000.sxm"
    header, _ = read(path)
    lines = header.split("\n")
    assert lines[:4] == [":NANONIS_VERSION:", "2", ":SCANIT_TYPE:", "FLOAT  MSBFIRST"]
    assert re.fullmatch(r"\d{2}\.\d{2}\.\d{4}", header_value(header, "REC_DATE"))
    assert re.fullmatch(r"\d{2}:\d{2}:\d{2}", header_value(header, "REC_TIME"))
    assert header_value(header, "SCAN_FILE") == str(path)
    assert lines[lines.index(":Z-CONTROLLER:") + 2] == "-\t0\t0.0E+00\t0.0E+00\t0.0E+00"
    assert [header_value(header, k) for k in ("Grid>Mode", "Grid>Operation", "Grid>Columns", "Grid>Rows",
                                              "Grid>Scan direction", "Grid>Repetitions", "Grid>Delta",
                                              "Grid>Delay", "FFT>bandwidth", "FFT>Center", "FFT>Nenbw")] == \
        ["exact", "average", "4", "2", "reverse", "3", "${grid_delta}", "${grid_delay}", "1.000000E+03",
         "1.000000E+06", "1.500000E+00"]


def test_demodulator_and_impedance_channels(tmp_path):
    tree = {"/dev8/demods/3/sample.x": {"type": "qvDemodSample", "chunks": [{"header": grid(1, 1), "samples": {
                "timestamp": [1], "x": [3.0], "y": [4.0], "frequency": [1e6], "phase": [10.0], "auxin0": [0.5],
                "auxin1": [-0.5]}}]},
            "/dev8/imps/0/sample": {"type": "CoreImpedanceSample", "chunks": [{"header": grid(1, 1), "samples": {
                "timestamp": [1], "frequency": [1e3], "phase": [0.25], "realz": [50.0], "imagz": [-20.0],
                "param0": [1.0], "param1": [2.0], "drive": [0.1], "bias": [0.0]}}]}}
    save(tmp_path, tree)
    header, images = read(tmp_path / "S_000/dev8_demods_3_sample_x_00000.sxm")
    rows = header.split("Calibration\tOffset\n")[1].split("\n\n")[0].split("\n")
    assert rows == [f"3\t{n}\t{u}\tboth\t0.0E+0\t0.0E+0" for n, u in
                    [("auxin0", "V"), ("auxin1", "V"), ("freq", "Hz"), ("phase", "deg"), ("phi", "deg"),
                     ("r", "-"), ("x", "-"), ("y", "-")]]
    np.testing.assert_array_equal(images, np.repeat(np.array([0.5, -0.5, 1e6, 10.0, np.arctan2(4, 3), 5.0, 3.0, 4.0],
                                                             dtype=">f4"), 2))
    header, images = read(tmp_path / "S_000/dev8_imps_0_sample_00000.sxm")
    assert [r.split("\t")[1:3] for r in header.split("Calibration\tOffset\n")[1].split("\n\n")[0].split("\n")] == \
        [["freq", "Hz"], ["phase", "deg"], ["real", "ohm"], ["image", "ohm"], ["abs", "ohm"], ["phi", "deg"],
         ["param0", "-"], ["param1", "-"], ["drive", "-"], ["bias", "-"]]
    np.testing.assert_array_equal(images, np.repeat(np.array(
        [1e3, 0.25, 50.0, -20.0, np.hypot(50, -20), np.arctan2(-20, 50), 1.0, 2.0, 0.1, 0.0], dtype=">f4"), 2))


@pytest.mark.parametrize("path, channel", [
    ("/dev1234/demods/3/sample", "3"), ("/dev1/demods/x3/sample", "0"), ("/dev1/value", "0"),
    ("//dev1//demods//12/sample", "12"),
])
def test_channel_number_from_the_fourth_part_of_the_key(tmp_path, path, channel):
    save(tmp_path, double_node([1.0], grid(1, 1), path))
    [file] = [f for f in (tmp_path / "S_000").iterdir()]
    header, _ = read(file)
    assert header.split("Calibration\tOffset\n")[1].split("\t")[0] == channel


def test_each_grid_chunk_is_a_file_and_other_chunks_take_no_index(tmp_path):
    chunks = [{"samples": {"timestamp": [1], "value": [float(c)]}, "header": grid(1, 1)} for c in range(3)]
    chunks.insert(1, {"samples": {"timestamp": [1], "value": [9.0]}, "header": grid(0, 1)})
    chunks.insert(2, {"count": 0, "header": grid(1, 1)})
    tree = {"/dev8/value": {"type": "CoreDouble", "chunks": chunks},
            "/dev8/int": {"type": "CoreInteger", "chunks": [{"samples": {"timestamp": [1]}, "header": grid(1, 1)}]},
            "/dev8/sweep": {"type": "CoreSweeperWave",
                            "chunks": [{"samples": {"timestamp": [1]}, "header": grid(1, 1)}]}}
    answer = save(tmp_path, tree)
    assert [f["path"] for f in answer["files"]] == [f"S_000/dev8_value_0000{i}.sxm" for i in range(3)]
    for i in range(3):
        np.testing.assert_array_equal(read(tmp_path / f"S_000/dev8_value_0000{i}.sxm")[1], [i, i])


def test_scope_waves_give_their_float_samples_and_nan_for_missing_ones(tmp_path):
    tree = {"/dev8/scopes/0/wave": {"type": "qvScopeWave", "chunks": [
        {"header": grid(2, 2), "samples": {"timestamp": [1, 2], "waveFloat": [[1.0, 2.0, 3.0], [4.0]]}},
        {"header": grid(2, 1), "samples": {"timestamp": [3], "wave16": [[5, 6]]}}]}}
    save(tmp_path, tree)
    np.testing.assert_array_equal(read(tmp_path / "S_000/dev8_scopes_0_wave_00000.sxm")[1],
                                  [1, 2, 3, 4, 2, 1, 4, 3])
    np.testing.assert_array_equal(read(tmp_path / "S_000/dev8_scopes_0_wave_00001.sxm")[1], [np.nan] * 4)


def test_saving_again_into_the_same_sequence_replaces_the_file(tmp_path):
    for value in (1.0, 2.0):
        save(tmp_path, double_node([value], grid(1, 1)))
    data = (tmp_path / "S_000/dev8_value_00000.sxm").read_bytes()
    assert data.count(MARK) == 1
    np.testing.assert_array_equal(read(tmp_path / "S_000/dev8_value_00000.sxm")[1], [2.0, 2.0])
