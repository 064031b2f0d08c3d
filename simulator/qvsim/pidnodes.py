"""The PID and PLL units of an instrument: their settings, and a plant
behind each PID whose error stream follows the coefficients last written.

The plant's error is offset + sum(gain * coefficient) over the coefficient
nodes named in `gains` (p, i, d, dlimittimeconstant), plus Gaussian noise
of standard deviation `noise`; each sample is made when it is sent, so the
samples after a set show the new coefficients."""

import numpy as np

from .records import DOUBLE_TS

PID_COEFFICIENTS = ("p", "i", "d", "dlimittimeconstant")
PLL_COUNT = 2


def pid_nodes(dev, counts, add):
    """Adds the settings of each PID and PLL unit with `add(path, kind,
    value, **props)`; the PID streams are the device's own."""
    onoff = {0: "Off", 1: "On"}
    for i in range(counts["pids"]):
        p = "/pids/%d/" % i
        for name, value in (("input", 0), ("output", 0), ("inputchannel", 0), ("outputchannel", 0)):
            add(p + name, "integer", value, minimum=0, maximum=15)
        for name, value, unit in (("p", 1.0, None), ("i", 10.0, None), ("d", 0.0, None), ("rate", 1e5, "Hz"),
                                  ("dlimittimeconstant", 0.0, "s"), ("center", 0.0, None), ("range", 1.0, None),
                                  ("limitlower", -1.0, None), ("limitupper", 1.0, None)):
            add(p + name, "double", value, unit=unit)
        add(p + "demod/timeconstant", "double", 1e-3, unit="s")
        add(p + "demod/order", "integer", 4, minimum=1, maximum=8)
        add(p + "demod/harmonic", "integer", 1, minimum=1, maximum=1023)
        add(p + "stream/rate", "double", 100.0, unit="1/s", minimum=0.0, maximum=14e6)
    for i in range(PLL_COUNT):
        p = "/plls/%d/" % i
        add(p + "autotimeconstant", "integer", 0, options=onoff, minimum=0, maximum=1)
        add(p + "autopid", "integer", 0, options=onoff, minimum=0, maximum=1)
        for name, value in (("p", 1.0), ("i", 10.0), ("d", 0.0), ("timeconstant", 1e-3)):
            add(p + name, "double", value)
        add(p + "order", "integer", 4, minimum=1, maximum=8)
        add(p + "harmonic", "integer", 1, minimum=1, maximum=1023)


class PidPlant:
    """Generator of a PID's error stream (see the module text)."""

    def __init__(self, sim, prefix, offset=0.0, gains=None, noise=0.0, seed=0):
        self.nodes = {name: sim.node(prefix + name) for name in (gains or {})}
        unknown = set(self.nodes) - set(PID_COEFFICIENTS)
        if unknown:
            raise ValueError("no PID coefficient %s" % ", ".join(sorted(unknown)))
        self.gains = {name: float(g) for name, g in (gains or {}).items()}
        self.offset = float(offset)
        self.noise = float(noise)
        self.rng = np.random.default_rng(seed)

    def mean(self):
        return self.offset + sum(g * float(self.nodes[name].value) for name, g in self.gains.items())

    def __call__(self, k, ts):
        a = np.zeros(len(k), DOUBLE_TS)
        a["timestamp"] = ts
        a["value"] = self.mean()
        if self.noise:
            a["value"] += self.noise * self.rng.standard_normal(len(k))
        return a


def install_pid_plant(sim, serial="dev8", index=0, **params):
    """Puts a plant (offset, gains, noise, seed) behind PID `index` of the
    device."""
    prefix = "/%s/pids/%d/" % (serial.lower(), int(index))
    plant = PidPlant(sim, prefix, **params)
    sim.stream_config(prefix + "stream/error", generator=plant)
    return plant
