"""Random waveforms through awgtool wave: the shared engine against a 64-bit Mersenne Twister written here,
the polar method on its draws, rand's own minimal-standard generator, and cancellation."""

import math

import numpy as np
import pytest

import awgtool
from awgtool import SET_UP, call

MASK64 = (1 << 64) - 1


class MersenneTwister64:
    """MT19937-64 with its standard parameters and seeding."""

    def __init__(self, seed=5489):
        self.state = [seed & MASK64]
        for i in range(1, 312):
            previous = self.state[-1]
            self.state.append((6364136223846793005 * (previous ^ (previous >> 62)) + i) & MASK64)
        self.index = 312

    def __call__(self):
        if self.index == 312:
            for i in range(312):
                x = (self.state[i] & 0xFFFFFFFF80000000) | (self.state[(i + 1) % 312] & 0x7FFFFFFF)
                shifted = x >> 1
                if x & 1:
                    shifted ^= 0xB5026F5AA96619E9
                self.state[i] = self.state[(i + 156) % 312] ^ shifted
            self.index = 0
        y = self.state[self.index]
        self.index += 1
        y ^= (y >> 29) & 0x5555555555555555
        y ^= (y << 17) & 0x71D67FFFEDA60000
        y ^= (y << 37) & 0xFFF7EEE000000000
        y ^= y >> 43
        return y & MASK64


def engine_uniform(engine):
    return lambda: float(engine()) * 2.0 ** -64


def minimal_standard_uniform():
    state = [1]

    def next_output():
        state[0] = state[0] * 16807 % 2147483647
        return state[0]

    def uniform():
        g1 = next_output()
        g2 = next_output()
        return (float(g2 - 1) * 2147483646.0 + float(g1 - 1)) / 4.6116860098374533e18
    return uniform


def polar_gauss(uniform):
    saved = []

    def gauss():
        if saved:
            return saved.pop()
        while True:
            u1 = uniform()
            u2 = uniform()
            x = u1 + u1 - 1
            y = u2 + u2 - 1
            r2 = x * x + y * y
            if r2 <= 1 and r2 != 0:
                break
        m = math.sqrt(math.log(r2) * (-2) / r2)
        saved.append(x * m)
        return y * m
    return gauss


def test_reference_engine_is_the_standard_one():
    engine = MersenneTwister64()
    outputs = [engine() for _ in range(10000)]
    assert outputs[-1] == 9981545732273789042


def test_random_uniform_draws_the_shared_engine_after_set_up():
    out = awgtool.waves([SET_UP, call("randomUniform", 10000)])
    uniform = engine_uniform(MersenneTwister64())
    expected = np.array([uniform() * (1.0 + 1.0) - 1.0 for _ in range(10000)])
    assert out["samples"].tobytes() == expected.tobytes()


def test_random_gauss_is_the_polar_method_on_the_same_draws():
    out = awgtool.waves([SET_UP, call("randomGauss", 1001, 0.8, 0.1, 0.3)])
    gauss = polar_gauss(engine_uniform(MersenneTwister64()))
    expected = np.array([(gauss() * 0.3 + 0.1) * 0.8 for _ in range(1001)])
    assert out["samples"].tobytes() == expected.tobytes()


def test_long_noise_runs_keep_the_sequence_and_the_engine_after_them():
    noise = call("randomGauss", 4099, 0.5, 0, 1)
    engine = MersenneTwister64()
    gauss = polar_gauss(engine_uniform(engine))
    expected = np.array([gauss() * 0.5 for _ in range(4099)])
    assert awgtool.waves([SET_UP, noise])["samples"].tobytes() == expected.tobytes()
    # The uniform noise after it starts at the first draw the Gaussian run left.
    uniform = engine_uniform(engine)
    expected = np.array([uniform() * 2.0 - 1.0 for _ in range(2049)])
    assert awgtool.waves([SET_UP, noise, call("randomUniform", 2049)])["samples"].tobytes() == expected.tobytes()


def test_set_up_seeds_the_engine_again():
    out = awgtool.waves([SET_UP, call("randomUniform", 5, 0.5), call("randomGauss", 4, 0, 1), SET_UP,
                         call("randomUniform", 5, 0.5)])
    uniform = engine_uniform(MersenneTwister64())
    first = [uniform() * (0.5 + 0.5) - 0.5 for _ in range(5)]
    assert out["samples"].tolist() == first
    names = [r["name"] for r in out["results"] if r]
    assert len(set(names)) == 3


def test_two_equal_random_gauss_calls_give_two_waveforms():
    out = awgtool.waves([call("randomGauss", 1000, 0, 0.1), call("randomGauss", 1000, 0, 0.1)])
    first, second = out["results"]
    assert first["name"] != second["name"]
    assert first["refCount"] == second["refCount"] == 1
    gauss = polar_gauss(engine_uniform(MersenneTwister64()))
    [gauss() for _ in range(1000)]
    assert out["samples"].tolist() == [gauss() * 0.1 for _ in range(1000)]


def test_rand_runs_its_own_generator_and_repeats():
    steps = [call("rand", 1000, 0.5, 0.1, 0.2), call("rand", 1000, 0.5, 0.1, 0.2)]
    out = awgtool.waves([SET_UP] + steps + [call("randomUniform", 1)])
    assert out["results"][1]["name"] != out["results"][2]["name"]
    # rand did not advance the shared engine.
    assert out["samples"].tolist() == [engine_uniform(MersenneTwister64())() * 2.0 - 1.0]
    gauss = polar_gauss(minimal_standard_uniform())
    expected = np.array([(gauss() * 0.2 + 0.1) * 0.5 for _ in range(1000)])
    for step in range(2):
        samples = awgtool.waves([steps[step]])["samples"]
        assert samples.tobytes() == expected.tobytes()
    assert out["warnings"] == ["function 'rand' is deprecated, please use 'randomGauss'"] * 2


def test_zero_deviation_gives_the_scaled_mean():
    out = awgtool.waves([SET_UP, call("randomGauss", 4, 0.5, 0.1, 0), call("randomUniform", 1)])
    assert awgtool.waves([SET_UP, call("randomGauss", 4, 0.5, 0.1, 0)])["samples"].tolist() == [0.05] * 4
    # The four samples still took their draws: two accepted pairs at least.
    assert out["samples"][0] != engine_uniform(MersenneTwister64())() * 2.0 - 1.0


@pytest.mark.parametrize("name,args", [("randomUniform", (1000000,)), ("randomGauss", (1000000, 0.5, 0, 0.1))])
@pytest.mark.parametrize("answered_false", [0, 1, 3])
def test_cancel_stops_at_a_query(name, args, answered_false):
    out = awgtool.waves([call(name, *args)], cancel_after=answered_false)
    assert "error" not in out
    assert len(out["samples"]) == answered_false * 65536
    assert out["cancelQueries"] == answered_false + 1


def test_cancel_answering_false_lets_the_run_finish():
    out = awgtool.waves([call("randomUniform", 200000)], cancel_after=10)
    assert len(out["samples"]) == 200000
    assert out["cancelQueries"] == 4


@pytest.mark.parametrize("args,message", [
    ((3, 0.5, 1), "function 'randomUniform' expects 1 argument(s), 3 argument(s) given"),
    ((), "function 'randomUniform' expects 1 argument(s), 0 argument(s) given"),
])
def test_argument_counts(args, message):
    assert awgtool.wave_of("randomUniform", *args)["error"]["message"] == message


def test_empty_and_loud_noise():
    assert awgtool.wave_of("randomUniform", 0)["samples"].tolist() == []
    out = awgtool.wave_of("randomGauss", 8, 1.5, 0, 1)
    assert out["warnings"] == ["randomGauss has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"]
    assert "error" not in out and len(out["samples"]) == 8
