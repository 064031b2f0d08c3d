"""The device under test of an impedance analyser ("OndraIA", "TarvoIA"):
a load the test connects, R in parallel with C, whose impedance the
device's impedance stream reports at the frequency of the oscillator the
impedance channel uses, as the swept demodulator response does; its voltage
demodulator carries the drive (the output amplitude the channel names) and
its current demodulator the drive over the impedance. Which demodulators
those are is read from the channel's settings at every sample; a
demodulator the channel does not use sends what it sent before.

Also the nodes of an impedance analyser beyond those of every device: the
channel's output and inverts, the output amplitudes and their enables, the
current input's range, the compensation delays, the impedance filter and
application, the cable length and, on Tarvo devices, the external current
amplifier."""

import numpy as np

from .records import DEMOD, IMPEDANCE
from .streams import default_samples
from .sweptresponse import SweptResponse

IMPEDANCE_ANALYSERS = ("OndraIA", "TarvoIA")
# The load of a new device: 1 kOhm.
DEFAULT_LOAD = {"r": 1000.0, "c": 0.0}
# Seconds of the device's own compensation delays.
COMPENSATION_DELAYS = (1.5e-9, 2.5e-9)
# Samples per second of the impedance stream: the demodulators' rate, so
# that a sweep point settles as soon on all three streams.
IMPEDANCE_RATE = 1000.0


def impedance_analyser_nodes(dev, counts, add):
    """Adds the nodes through add(path, kind, value, **props)."""
    if dev.devtype not in IMPEDANCE_ANALYSERS:
        return
    onoff = {0: "Off", 1: "On"}
    add("/imps/0/output/select", "integer", 0, minimum=0, maximum=max(0, counts["sigouts"] - 1))
    add("/imps/0/output/demod", "integer", 0, minimum=0, maximum=max(0, counts["demods"] - 1))
    add("/imps/0/voltage/invert", "integer", 0, options=onoff, minimum=0, maximum=1)
    add("/imps/0/current/invert", "integer", 0, options=onoff, minimum=0, maximum=1)
    for i in range(counts["sigouts"]):
        for d in range(counts["demods"]):
            add("/sigouts/%d/enables/%d" % (i, d), "integer", 0, options=onoff, minimum=0, maximum=1)
            add("/sigouts/%d/amplitudes/%d" % (i, d), "double", 1.0, unit="V")
    add("/currins/0/range", "double", 0.01, unit="A")
    for i, delay in enumerate(COMPENSATION_DELAYS):
        add("/system/compdelay/delays/%d" % i, "double", delay, readonly=True, unit="s")
    add("/system/impedance/filter", "integer", 0, options=onoff, minimum=0, maximum=1)
    add("/system/impedance/application", "integer", 1)
    add("/system/impedance/calib/cablelength", "integer", 1, minimum=1, maximum=3, unit="m")
    if dev.devtype.startswith("Tarvo"):
        add("/zctrls/0/tamp/0/currentgain", "integer", 1000)
        add("/zctrls/0/tamp/0/voltagegain", "integer", 1)
        add("/zctrls/0/tamp/0/offset", "double", 0.0, unit="A")


class ImpedanceDut:
    """The load behind one impedance analyser and the samples it gives."""

    def __init__(self, sim, serial):
        self.sim = sim
        self.prefix = "/" + serial
        self.r = DEFAULT_LOAD["r"]
        self.c = DEFAULT_LOAD["c"]
        self.oscillators = []
        with sim.lock:
            i = 0
            while sim.store.get("%s/oscs/%d/freq" % (self.prefix, i)) is not None:
                node = sim.node("%s/oscs/%d/freq" % (self.prefix, i))
                tracker = SweptResponse(node.key, node.value, node.timestamp)
                sim.set_hooks.append(tracker.changed)
                self.oscillators.append(tracker)
                i += 1

    def connect(self, r, c=0.0):
        """The load from now on: r Ohm (above 0; a short is a small r) in
        parallel with c F."""
        if not r > 0:
            raise ValueError("a load needs a resistance above 0 Ohm")
        self.r, self.c = float(r), float(c)

    def impedance(self, f):
        return self.r / (1.0 + 2j * np.pi * np.asarray(f, dtype=float) * self.r * self.c)

    def _value(self, path):
        return self.sim.store.get(self.prefix + path).value

    def frequency_at(self, osc_select, ts):
        return self.oscillators[int(self._value(osc_select))].frequency_at(ts)

    def drive(self):
        out, demod = int(self._value("/imps/0/output/select")), int(self._value("/imps/0/output/demod"))
        return float(self._value("/sigouts/%d/amplitudes/%d" % (out, demod)))

    def impedance_samples(self, k, ts):
        a = np.zeros(len(k), IMPEDANCE)
        a["timestamp"] = ts
        f = self.frequency_at("/imps/0/demod/oscselect", ts)
        z = self.impedance(f)
        a["realz"], a["imagz"] = z.real, z.imag
        a["frequency"] = f
        a["phase"] = np.angle(z)
        a["drive"] = self.drive()
        return a

    def demod_samples(self, index, previous, stream):
        """The generator of demodulator `index`; `previous` the one it had."""
        def generate(k, ts):
            voltage = int(self._value("/imps/0/voltage/demodselect")) == index
            current = int(self._value("/imps/0/current/demodselect")) == index
            if not (voltage or current):
                if previous is not None:
                    return previous(k, ts)
                c = stream.config
                return default_samples("demod", k, ts, c.period, c.frequency)
            a = np.zeros(len(k), DEMOD)
            a["timestamp"] = ts
            f = self.frequency_at("/demods/%d/oscselect" % index, ts)
            drive = np.full(len(k), self.drive(), dtype=complex)
            value = drive if voltage else drive / self.impedance(f)
            a["x"], a["y"] = value.real, value.imag
            a["frequency"] = f
            a["phase"] = np.angle(value)
            return a
        return generate


def install_impedance_dut(sim, dev):
    """Puts the device under test behind an impedance analyser's streams;
    nothing for other devices."""
    if dev.devtype not in IMPEDANCE_ANALYSERS:
        return None
    dut = ImpedanceDut(sim, dev.serial)
    sim.stream_config("/%s/imps/0/sample" % dev.serial, generator=dut.impedance_samples,
                      rate=IMPEDANCE_RATE)
    i = 0
    while sim.store.get("/%s/demods/%d/sample" % (dev.serial, i)) is not None:
        stream = sim.node("/%s/demods/%d/sample" % (dev.serial, i)).stream
        sim.stream_config(stream.node.path, generator=dut.demod_samples(i, stream.config.generator, stream))
        i += 1
    dev.dut = dut
    return dut
