"""The acquisition module's grid resampling against numpy."""

import numpy as np
import pytest

import acquisition_probe as probe

LINEAR, NEAREST, EXACT = 2, 1, 4


def jittered(n, spacing=100, jitter=31, seed=5):
    rng = np.random.default_rng(seed)
    t = 10000 + spacing * np.arange(n, dtype=np.int64) + rng.integers(0, jitter, n)
    return t, np.sin(t * 1e-3) + rng.normal(0, 0.1, n)


def resample(node, origin, step, cols, mode=LINEAR, signals=(0,), preview=False):
    answer, = probe.answers({"op": "resample", "node": node, "signals": list(signals), "gridOrigin": int(origin),
                             "gridStep": int(step), "cols": cols, "mode": mode, "preview": preview})
    assert "error" not in answer, answer
    row = answer["result"]
    return row, [probe.numbers(v) for v in row["values"]], [text for _, text in answer["log"]]


@pytest.mark.parametrize("mode", [LINEAR, EXACT])
def test_linear_equals_numpy_interp_inside_the_data(mode):
    t, v = jittered(400)
    origin, step, cols = int(t[0]) - 730, 97, 430
    row, (values,), _ = resample(probe.double_node(t, v), origin, step, cols, mode)
    columns = origin + step * np.arange(cols)
    inside = (columns >= t[0]) & (columns < t[-1])
    assert not row["onGrid"]
    np.testing.assert_allclose(values[inside], np.interp(columns[inside], t, v), rtol=0, atol=1e-12)
    # Nothing is extrapolated; the last sample has no right neighbour.
    assert np.isnan(values[~inside]).all()
    written = ~np.isnan(values)
    assert row["sampleCount"] == written.sum()
    assert (np.array(row["timestamps"])[written] == columns[written]).all()
    assert (np.array(row["timestamps"])[~written] == 0).all()


def test_nearest_takes_the_earlier_sample_at_a_tie():
    t = np.array([0, 10, 20, 30])
    row, (values,), _ = resample(probe.double_node(t, [1.0, 2.0, 3.0, 4.0]), 0, 5, 6, NEAREST)
    np.testing.assert_array_equal(values, [1, 1, 2, 2, 3, 3])
    t, v = jittered(200)
    origin, step, cols = int(t[0]), 61, 300
    _, (values,), _ = resample(probe.double_node(t, v), origin, step, cols, NEAREST)
    columns = origin + step * np.arange(cols)
    right = np.searchsorted(t, columns, side="right")
    ok = right < len(t)
    left = right[ok] - 1
    nearer = np.where(columns[ok] - t[left] > (t[right[ok]] - t[left]) // 2, right[ok], left)
    np.testing.assert_array_equal(values[ok], v[nearer])


def test_fast_samples_average_from_the_third_one():
    # Ten samples per column: around each column the mean of those within half
    # a step, less the first two after the previous column's right neighbour.
    t = 1000 + 10 * np.arange(400)
    v = np.arange(400, dtype=float) ** 1.5
    step = 100
    row, (values,), _ = resample(probe.double_node(t, v), 1500, step, 20, LINEAR)
    cursor = np.searchsorted(t, 1500 - step // 2)
    cursor = max(cursor - 1, 0)
    for c in range(20):
        g = 1500 + c * step
        right = int(np.searchsorted(t, g, side="right"))
        scanned = np.arange(cursor + 1, right)
        mean_of = [i for k, i in enumerate(scanned, 1) if k >= 3 and t[i] + step // 2 >= g]
        mean_of += [i for i in range(right, len(t)) if t[i] < g + step // 2]
        assert values[c] == pytest.approx(np.mean(v[mean_of]), rel=1e-12), c
        assert row["timestamps"][c] == t[mean_of[0]]
        cursor = right


def test_samples_on_the_grid_are_copied():
    t = 5000 + 40 * np.arange(50)
    v = np.cos(t * 1e-2)
    row, (values,), log = resample(probe.double_node(t, v, min_delta=40), 5400, 40, 32, LINEAR)
    assert row["onGrid"] and row["sampleCount"] == 32
    np.testing.assert_array_equal(values, v[10:42])
    assert log == []
    # Fewer samples than columns: a warning unless it is a preview.
    row, (values,), log = resample(probe.double_node(t, v, min_delta=40), 6600, 40, 32, LINEAR)
    assert row["onGrid"] and row["sampleCount"] == 10
    assert log == ["Missed samples in on grid sampling. Number of samples: 10, cols: 32"]
    row, _, log = resample(probe.double_node(t, v, min_delta=40), 6600, 40, 32, LINEAR, preview=True)
    assert row["preview"] and log == []
    # The same samples after a rate change are resampled.
    row, (values,), _ = resample(probe.double_node(t, v, min_delta=40, rate_change=True), 5400, 40, 32, LINEAR)
    assert not row["onGrid"]
    np.testing.assert_allclose(values, v[10:42], rtol=0, atol=1e-15)


def test_a_gap_is_sample_loss():
    t = np.concatenate([1000 + 10 * np.arange(20), 1300 + 10 * np.arange(20)])
    v = np.arange(40, dtype=float)
    row, (values,), log = resample(probe.double_node(t, v), 1000, 10, 50, LINEAR)
    columns = 1000 + 10 * np.arange(50)
    in_gap = (columns >= 1190) & (columns < 1300)
    assert np.isnan(values[in_gap]).all()
    np.testing.assert_allclose(values[~in_gap & (columns < 1490)], np.interp(columns[~in_gap & (columns < 1490)], t, v))
    assert log == ["DataResampler detected sample loss 11 times."]


def test_signals_of_a_demodulator_node():
    t = 100 + 50 * np.arange(30)
    x, y = np.cos(t * 1e-3), np.sin(t * 1e-3) * 2
    node = {"type": "qvDemodSample",
            "chunks": [{"samples": {"timestamp": t.tolist(), "x": x.tolist(), "y": y.tolist(),
                                    "frequency": {"all": 1.5e3}, "trigger": {"all": 786433}}}]}
    row, (r, theta, bit0, upper), _ = resample(node, 120, 25, 40, LINEAR, signals=(2, 3, 100, 118))
    columns = 120 + 25 * np.arange(40)
    ok = columns <= t[-1]
    np.testing.assert_allclose(r[ok], np.interp(columns[ok], t, np.hypot(x, y)))
    np.testing.assert_allclose(theta[ok], np.interp(columns[ok], t, np.arctan2(y, x)))
    assert (bit0[ok] == 1.0).all() and (upper[ok] == 3.0).all()
    assert row["frequency"] == 1.5e3
    answer, = probe.answers({"op": "resample", "node": node, "signals": [10], "gridOrigin": 120, "gridStep": 25,
                             "cols": 4, "mode": LINEAR})
    assert answer["error"] == "Illegal signal index 10."


@pytest.mark.parametrize("mode, offset", [(EXACT, -51 * 4101), (LINEAR, -209971), (NEAREST, -209971)])
def test_delay_places_column_zero_before_the_trigger(mode, offset):
    grid, = probe.run({"op": "grid", "trigger": 10**9, "delay": -0.001, "duration": 0.01, "timebase": 1 / 210e6,
                       "cols": 512, "mode": mode})
    step = int(0.01 / (1 / 210e6 * 512))
    assert grid["gridStep"] == step == 4101
    assert grid["gridOrigin"] - 10**9 == offset
    assert offset == (-51 * step if mode == EXACT else int(np.trunc(step * -51.2)))


def test_settings_without_a_step_leave_the_row_empty():
    grid, = probe.run({"op": "grid", "trigger": 0, "delay": 0.0, "duration": 0.0, "timebase": 1e-8,
                       "cols": 512, "mode": EXACT})
    assert grid["gridStep"] == 0
    row, (values,), _ = resample(probe.double_node([0, 10], [1.0, 2.0]), 0, 0, 8, EXACT)
    assert not row["onGrid"] and row["sampleCount"] == 0 and np.isnan(values).all()
