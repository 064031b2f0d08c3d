"""ZView impedance text files through the save hook: the template file in
the default save directory, impedance rows and sweeper blocks, byte for
byte; numpy reads the rows back."""

import numpy as np
import pytest

import savehook

# 2019-05-17 09:05:03 UTC in microseconds.
SYSTEMTIME = 1558083903000000


@pytest.fixture
def env(tmp_path):
    return {"HOME": str(tmp_path / "home"), "TZ": "UTC"}


def template_path(env):
    return f"{env['HOME']}/Valtor Instruments/Corvane/WebServer/savefile_template.txt"


def save(tmp_path, env, tree=None, **options):
    return savehook.save("zview", tree, env=env, directory=str(tmp_path / "out"), name="Z", **options)


def impedance(count, first=1000, **fields):
    samples = {"timestamp": {"start": first, "step": 210}, "frequency": {"all": 1000.0}, "drive": {"all": 0.1},
               "bias": {"all": 0.0}, "realz": {"all": 50.0}, "imagz": {"all": -20.0}, "phase": {"all": 0.5},
               "flags": {"all": 3}, "param0": {"all": 1.0}, "param1": {"all": 2.0}, **fields}
    return {"/dev8/imps/0/sample": {"type": "CoreImpedanceSample", "timebase": 1 / 210e6,
                                    "chunks": [{"count": count, "samples": samples,
                                                "header": {"systemtime": SYSTEMTIME}}]}}


def test_the_built_in_template_file_is_created_with_its_1000_bytes(tmp_path, env):
    answer = save(tmp_path, env, impedance(1))
    template = open(template_path(env), "rb").read()
    assert len(template) == 1000
    assert template.count(b"\r\n") == 25 and template.count(b"\n") == 25 and template.endswith(b"\r\n")
    assert template.startswith(b"ZPLOT2 ASCII\r\n  Saved Data, ZView:          3\r\n")
    assert [f["path"] for f in answer["files"]] == ["Z_000/dev8_imps_0_sample_00000.txt"]
    assert [6, f"Creating default save template in {template_path(env)}"] in answer["log"]


def test_impedance_file_header_and_rows_byte_for_byte(tmp_path, env):
    save(tmp_path, env, impedance(2))
    text = (tmp_path / "out/Z_000/dev8_imps_0_sample_00000.txt").read_bytes().decode()
    template = open(template_path(env), "rb").read().decode()
    header = (template.rsplit("\r\n", 2)[0] + "\r\n").replace("${month}-${day}-${year}", "05-17-2019") \
        .replace("${hours}:${minutes}:${seconds}", "09:05:03").replace("${numpoints}", "0")
    rows = text[len(header):].split("\r\n")
    assert text.startswith(header)
    assert rows[0] == "1.000000e+03\t1.000000e-01\t0.000000e+00\t0.000000e+00\t5.000000e+01\t-2.000000e+01\t" \
                      "0.0000E+00\t0\t0"
    assert rows[1].split("\t")[3] == "1.000000e-06"
    assert rows[2:] == [""]


def test_an_edited_template_is_used_as_it_stands(tmp_path, env):
    save(tmp_path, env, impedance(1))
    with open(template_path(env), "w") as f:
        f.write("points ${numpoints} on ${month_str} ${day}\n"
                "${counter};${flags};${timestamp};${absz};${phasez};${time_sec};${real};${imag};${grid_rows}\n")
    save(tmp_path, env, impedance(3, first=2**40), sequence=1)
    lines = (tmp_path / "out/Z_001/dev8_imps_0_sample_00000.txt").read_text().split("\n")
    assert lines[0] == "points 0 on May 17"
    cells = [line.split(";") for line in lines[1:4]]
    assert [c[:3] for c in cells] == [["0", "3", str(2**40)], ["1", "3", str(2**40 + 210)],
                                      ["2", "3", str(2**40 + 420)]]
    values = np.array([[float(v) for v in c[3:8]] for c in cells])
    np.testing.assert_allclose(values[:, 0], np.hypot(50, -20), rtol=1e-6)
    np.testing.assert_allclose(values[:, 1], np.arctan2(-20, 50), rtol=1e-6)
    np.testing.assert_allclose(values[:, 2], [0, 1e-6, 2e-6], rtol=1e-6)
    assert {c[8] for c in cells} == {"${grid_rows}"} and lines[4:] == [""]


def sweep(waves, points, with_phase=True):
    columns = {"frequency": [1000.0 * (p + 1) + 0.123456789012 for p in range(points)],
               "realz": [50.0] * points, "imagz": [-20.0] * points, "absz": [53.85] * points,
               "phasez": [-0.38] * points, "param0": [1.0] * points, "param1": [2.0] * points,
               "drive": [0.1] * points, "bias": [0.0] * points}
    if with_phase:
        columns["phase"] = [0.5] * points
    unsigned = {"flags": [3] * points, "nexttimestamp": [1000 + 210 * p for p in range(points)]}
    return {"/dev8/sweeps/0/sample": {"type": "CoreSweeperWave", "timebase": 1 / 210e6, "chunks": [{
        "header": {"systemtime": SYSTEMTIME},
        "samples": {"timestamp": list(range(waves)), "samplecount": [points] * waves,
                    "doubleColumns": [columns] * waves, "unsignedColumns": [unsigned] * waves}}]}}


def test_sweeper_waves_each_give_a_header_block_and_their_points(tmp_path, env):
    save(tmp_path, env, impedance(1))
    with open(template_path(env), "w") as f:
        f.write("points ${numpoints}\n${counter}\t${frequency}\t${time_sec}\t${flags}\t${timestamp}\t${phase}\n")
    save(tmp_path, env, sweep(2, 3), sequence=1)
    lines = (tmp_path / "out/Z_001/dev8_sweeps_0_sample_00000.txt").read_text().split("\n")
    block = ["points 3", "0\t1.000123456789e+03\t0.000000e+00\t3\t1000\t5.000000e-01",
             "1\t2.000123456789e+03\t1.000000e-06\t3\t1210\t5.000000e-01",
             "2\t3.000123456789e+03\t2.000000e-06\t3\t1420\t5.000000e-01"]
    assert lines == block + block + [""]


def test_a_sweep_without_a_phase_column_logs_it_per_wave_and_writes_zeros(tmp_path, env):
    answer = save(tmp_path, env, sweep(2, 2, with_phase=False))
    assert answer["log"].count([4, "Signal 'phase' not found."]) == 2
    text = (tmp_path / "out/Z_000/dev8_sweeps_0_sample_00000.txt").read_bytes().decode()
    assert text.count("Data Points:                2\r\n") == 2
    rows = [line.split("\t") for line in text.split("\r\n") if line.startswith("1.0001") or line.startswith("2.0001")]
    assert len(rows) == 4 and {r[0] for r in rows} == {"1.000123456789e+03", "2.000123456789e+03"}


def test_save_engine_appends_while_each_dispatcher_save_writes_its_file_anew(tmp_path, env):
    save(tmp_path, env, trees=[impedance(1), impedance(1, first=5000)], append=True)
    appended = (tmp_path / "out/Z_000/dev8_imps_0_sample_00000.txt").read_bytes().decode()
    assert appended.count("ZPLOT2 ASCII") == 1 and appended.count("\t0\t0\r\n") == 2
    for _ in range(2):
        save(tmp_path, env, impedance(1), sequence=2)
    anew = (tmp_path / "out/Z_002/dev8_imps_0_sample_00000.txt").read_bytes().decode()
    assert anew.count("ZPLOT2 ASCII") == 1 and anew.count("\t0\t0\r\n") == 1


def test_other_node_types_and_empty_sweeper_chunks_give_no_file(tmp_path, env):
    tree = {"/dev8/value": {"type": "CoreDouble", "chunks": [{"samples": {"timestamp": [1]}}]},
            "/dev8/sweep": {"type": "CoreSweeperWave", "chunks": [{"count": 0}]}}
    assert save(tmp_path, env, tree)["files"] == []


def test_a_template_that_cannot_be_created_fails_the_save(tmp_path, env):
    (tmp_path / "home").mkdir()
    (tmp_path / "home/Valtor Instruments").write_text("a file where the folder should be")
    with pytest.raises(savehook.SaveHookError) as error:
        save(tmp_path, env, impedance(1))
    assert str(error.value).startswith("Could not create directory '" + env["HOME"] + "/Valtor Instruments/")
