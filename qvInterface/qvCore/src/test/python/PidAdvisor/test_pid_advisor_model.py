"""The PID advisor's loop model and response calculation against numpy and
scipy, through the test program qvPidAdvisorProbe."""

import functools

import numpy as np
import pytest
from scipy import optimize, signal

import control_probe as probe

# A loop with a lag in every block that has one: filtered output, demodulator, second-order DUT.
RICH_SETTINGS = {"dutSource": 2, "dutDelay": 2e-6, "dutGain": 3.0, "outputSignal": 5, "demodOrder": 3}
PATH_POINTS = [(k, k) for k in range(5)] + [(0, 4), (1, 4), (3, 1)]
# 3 dB below the static gain.
LEVEL_3DB = 10 ** (-3 / 20)


def run(*requests):
    return probe.run(*requests, program="qvPidAdvisorProbe")


def normalised(num, den):
    """Both padded to one length, common leading zeros dropped."""
    n = max(len(num), len(den))
    num = np.concatenate([np.zeros(n - len(num)), num])
    den = np.concatenate([np.zeros(n - len(den)), den])
    while len(num) > 1 and num[0] == 0 and den[0] == 0:
        num, den = num[1:], den[1:]
    return num, den


def product(blocks, indices):
    num = functools.reduce(np.polymul, [probe.numbers(blocks[i]["num"]) for i in indices], np.array([1.0]))
    den = functools.reduce(np.polymul, [probe.numbers(blocks[i]["den"]) for i in indices], np.array([1.0]))
    delay = sum(blocks[i]["delay"] for i in indices)
    return normalised(num, den), delay


def assert_tf_equal(got, want, delay):
    num, den = want
    np.testing.assert_allclose(probe.numbers(got["num"]), num, rtol=1e-12, atol=0)
    np.testing.assert_allclose(probe.numbers(got["den"]), den, rtol=1e-12, atol=0)
    assert got["delay"] == pytest.approx(delay, rel=1e-14)


def test_paths_are_products_of_their_blocks():
    requests = [{"op": "model", "type": "PellasLI", "settings": RICH_SETTINGS}]
    for start, end in PATH_POINTS:
        requests.append({"op": "paths", "type": "PellasLI",
                         "settings": dict(RICH_SETTINGS, tfInput=start, tfOutput=end)})
    requests.append({"op": "paths", "type": "PellasLI", "settings": RICH_SETTINGS, "wholeLoop": True})
    model, *paths = run(*requests)
    blocks = model["blocks"]
    assert [b["name"] for b in blocks] == ["Input", "Demodulator", "PID", "Output", "DUT"]
    for path in paths:
        assert_tf_equal(path["forward"], *product(blocks, path["forwardIndices"]))
        assert_tf_equal(path["feedback"], *product(blocks, path["feedbackIndices"]))
    assert paths[-1]["forwardIndices"] == [2, 3, 4, 0, 1]
    assert paths[-1]["feedbackIndices"] == []


def values(tf, freqs_hz):
    s = 2j * np.pi * np.asarray(freqs_hz)
    num, den = probe.numbers(tf["num"]), probe.numbers(tf["den"])
    return np.polyval(num, s) / np.polyval(den, s) * np.exp(-s * tf["delay"])


# Dense enough to separate the crossings of these loops.
SEARCH_GRID = np.logspace(-4, 11, 300001)


def crossings(f, grid=SEARCH_GRID):
    """Every root of f between sign changes on the grid, by brentq."""
    y = f(grid)
    change = np.nonzero(np.sign(y[:-1]) * np.sign(y[1:]) < 0)[0]
    return [optimize.brentq(f, grid[k], grid[k + 1], xtol=1e-300, rtol=1e-13) for k in change]


def expected_bandwidth(closed):
    num, den = probe.numbers(closed["num"]), probe.numbers(closed["den"])
    dc = abs(num[-1] / den[-1])
    found = crossings(lambda f: np.abs(values(closed, f)) - LEVEL_3DB * dc)
    return min(found) if found else np.inf


def expected_phase_margin(open_loop):
    found = crossings(lambda f: np.abs(values(open_loop, f)) - 1)
    if not found:
        return np.inf, np.nan
    margins = [(np.degrees(np.angle(values(open_loop, f))) + 180 + 180) % 360 - 180 for f in found]
    best = int(np.argmin(np.abs(margins)))
    return margins[best], found[best]


@pytest.fixture(scope="module")
def responses():
    requests = [{"op": "response", "type": "PellasLI", "settings": {"dutSource": source}}
                for source in range(7)]
    return dict(zip(range(7), run(*requests)))


@pytest.mark.parametrize("source", range(7))
def test_response_matches_numpy(responses, source):
    r = responses[source]
    assert r["ok"], r
    freqs = probe.numbers(r["frequencies"])
    assert len(freqs) == 500 and len(r["times"]) == 250
    np.testing.assert_allclose(probe.complex_array(r["freqResponse"]), values(r["response"], freqs), rtol=1e-9)
    assert probe.number(r["bandwidth"]) == pytest.approx(expected_bandwidth(r["closedLoop"]), rel=1e-4)
    pm, pm_freq = expected_phase_margin(r["openLoop"])
    assert probe.number(r["phaseMargin"]) == pytest.approx(pm, rel=1e-4, abs=1e-6)
    assert probe.number(r["phaseMarginFreq"]) == pytest.approx(pm_freq, rel=1e-4, nan_ok=True)
    assert r["phaseMarginTarget"] == (45 if source == 4 else 60)


# Low gains make most of these loops stable, their poles still spread over five decades.
@pytest.fixture(scope="module")
def gentle_responses():
    requests = [{"op": "response", "type": "PellasLI", "settings": {"dutSource": source, "p": 0.2, "i": 200}}
                for source in range(7)]
    return dict(zip(range(7), run(*requests)))


def assert_step_matches_scipy(r):
    times = probe.numbers(r["times"])
    got = np.array([probe.number(v) for _, v in r["stepResponse"]])
    np.testing.assert_allclose([probe.number(t) for t, _ in r["stepResponse"]], times, rtol=1e-12, atol=1e-18)
    response = r["response"]
    _, want = signal.step((probe.numbers(response["num"]), probe.numbers(response["den"])), T=times)
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-3 * abs(want[-1]))


@pytest.mark.parametrize("gains", ["default", "gentle"])
@pytest.mark.parametrize("source", range(7))
def test_stable_step_matches_scipy(request, gains, source):
    r = request.getfixturevalue("responses" if gains == "default" else "gentle_responses")[source]
    assert r["ok"], r
    if not r["stable"]:
        pytest.skip("unstable loop: no settled step to compare")
    assert_step_matches_scipy(r)


def test_some_sources_are_stable(responses):
    # The step comparison must not skip every case.
    assert any(r["stable"] for r in responses.values())
