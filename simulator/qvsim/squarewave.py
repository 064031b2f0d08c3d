"""A demodulator stream whose x is a square wave, for software triggers:
low for the first half of every period of samples, high for the second
half, so x rises once per period. Every other field is the stream's default
signal; log the stream (stream_log_start) to know each sample sent."""

import numpy as np

from .streams import default_samples


class SquareWave:
    """Generator of a demodulator stream: x is `low` for sample indices k
    with k mod period < period // 2, else `high`."""

    def __init__(self, period, low=0.0, high=1.0, frequency=100e3):
        self.period = int(period)
        if self.period < 2:
            raise ValueError("a square wave needs a period of at least 2 samples")
        self.low = float(low)
        self.high = float(high)
        self.frequency = float(frequency)

    def __call__(self, k, ts):
        a = default_samples("demod", k, ts, self.period, self.frequency)
        a["x"] = np.where(np.asarray(k) % self.period < self.period // 2, self.low, self.high)
        return a


def install_square_wave(sim, path, period, **params):
    """Makes the demodulator stream `path` send a square wave in x with a
    period of `period` samples (low, high, frequency as SquareWave takes)."""
    sim.stream_config(path, generator=SquareWave(period, **params))
