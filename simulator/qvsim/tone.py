"""A demodulator stream with a known spectrum, for spectrum tests: x + iy is
a complex tone `offset` Hz away from the demodulator frequency whose
amplitude and phase are modulated, and the frequency field wanders, so that
every zoom FFT input (x + iy, amplitude, phase, frequency) carries a signal.
Every field is a function of the sample's time k / rate; log the stream
(stream_log_start) to know each sample sent."""

import numpy as np

from .streams import default_samples


class Tone:
    """x + iy = amplitude (1 + am cos(2 pi fm t)) exp(i (2 pi offset t +
    pm sin(2 pi fm t))); frequency = frequency + deviation sin(2 pi fm t)."""

    def __init__(self, rate, offset, amplitude=1.0, am=0.2, pm=0.5, fm=None, frequency=100e3, deviation=5.0):
        self.rate = float(rate)
        self.offset = float(offset)
        self.amplitude = float(amplitude)
        self.am = float(am)
        self.pm = float(pm)
        self.fm = float(fm) if fm is not None else self.rate / 64.0
        self.frequency = float(frequency)
        self.deviation = float(deviation)

    def __call__(self, k, ts):
        a = default_samples("demod", k, ts, 1000.0, self.frequency)
        t = np.asarray(k, dtype=float) / self.rate
        slow = 2 * np.pi * self.fm * t
        z = self.amplitude * (1 + self.am * np.cos(slow)) * np.exp(1j * (2 * np.pi * self.offset * t + self.pm * np.sin(slow)))
        a["x"], a["y"] = z.real, z.imag
        a["phase"] = np.mod(np.angle(z), 2 * np.pi)
        a["frequency"] = self.frequency + self.deviation * np.sin(slow)
        return a


def install_tone(sim, path, offset, **params):
    """Makes the demodulator stream `path` send a Tone (amplitude, am, pm,
    fm, frequency, deviation as Tone takes) at the stream's current rate."""
    rate = sim.node(path).stream.config.rate
    sim.stream_config(path, generator=Tone(rate, offset, **params))
