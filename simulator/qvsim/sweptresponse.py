"""Demodulator samples that answer a swept oscillator, and a log of the
samples a stream sent.

A `SweptResponse` is the generator of one demodulator stream: every sample
carries, as its frequency, the oscillator frequency in effect at the
sample's own timestamp, and as x + iy the complex Lorentzian resonance

    amplitude / (1 + 2j (f - center) / width)

at that frequency, plus a small deterministic ripple (noise * sin and cos of
the sample index times the golden angle), so each sweep point has a known
answer and a non-zero spread. The oscillator's changes are recorded with the
device tick of the set that made them."""

import threading

import numpy as np

from .records import DEMOD

GOLDEN_ANGLE = 2.399963229728653


def lorentzian(f, center, width, amplitude=1.0):
    """The complex response at frequency f (array or scalar)."""
    return amplitude / (1.0 + 2j * (np.asarray(f, dtype=float) - center) / width)


class SweptResponse:
    def __init__(self, osc_path, frequency, tick, center=1000.0, width=100.0, amplitude=1.0, noise=0.01,
                 harmonic=1):
        self.osc_path = osc_path.lower()
        self.center = float(center)
        self.width = float(width)
        self.amplitude = float(amplitude)
        self.noise = float(noise)
        self.harmonic = int(harmonic)
        self._lock = threading.Lock()
        self._ticks = [int(tick)]
        self._freqs = [float(frequency)]

    def changed(self, node):
        """Set hook: records a new value of the swept oscillator."""
        if node.key != self.osc_path:
            return
        with self._lock:
            self._ticks.append(int(node.timestamp))
            self._freqs.append(float(node.value))

    def frequency_at(self, ts):
        """Oscillator frequency in effect at each timestamp (a change at tick
        t holds from t on)."""
        with self._lock:
            ticks, freqs = np.array(self._ticks, dtype=np.uint64), np.array(self._freqs)
        idx = np.searchsorted(ticks, np.atleast_1d(ts).astype(np.uint64), side="right") - 1
        return freqs[np.maximum(idx, 0)]

    def changes(self):
        with self._lock:
            return [{"tick": t, "frequency": f} for t, f in zip(self._ticks, self._freqs)]

    def __call__(self, k, ts):
        a = np.zeros(len(k), DEMOD)
        a["timestamp"] = ts
        f = self.frequency_at(ts) * self.harmonic
        z = lorentzian(f, self.center, self.width, self.amplitude)
        angle = GOLDEN_ANGLE * np.asarray(k, dtype=float)
        a["x"] = z.real + self.noise * np.sin(angle)
        a["y"] = z.imag + self.noise * np.cos(angle)
        a["frequency"] = f
        a["phase"] = 0.0
        return a


class SampleLog:
    """Every record of samples a stream sent, in order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._parts = []

    def append(self, samples):
        with self._lock:
            self._parts.append(samples.copy())

    def columns(self, since=0):
        """The logged samples with a timestamp of at least `since`, one list
        per field."""
        with self._lock:
            parts = list(self._parts)
        if not parts:
            return {}
        a = np.concatenate(parts)
        a = a[a["timestamp"] >= np.uint64(since)]
        return {name: a[name].tolist() for name in a.dtype.names}


def install_swept_response(sim, path, osc, **params):
    """Makes the demodulator stream `path` answer the oscillator node `osc`
    (center, width, amplitude, noise, harmonic as SweptResponse takes)."""
    with sim.lock:
        node = sim.node(osc)
        response = SweptResponse(node.key, node.value, node.timestamp, **params)
        sim.set_hooks.append(response.changed)
    sim.stream_config(path, generator=response)
    return response


def start_sample_log(sim, path):
    """From now on every sample the stream `path` sends is logged."""
    stream = sim.node(path).stream
    stream.log = SampleLog()
    return stream.log
