"""What a sweep reads and writes of an instrument beyond its basic nodes:
the system properties (frequency range, negative frequencies, shortest
time constant), sinc filters, impedance channels with their frequency
limits, range-step timing and the AWG sweep settings; demodulator time
constants as the hardware realises them; and the sets a client made, each
with its mode."""

import math

from .protocol import Msg

# Demodulator clock (Hz) and divider of each device family, by the prefix
# of the device type.
FAMILY_CLOCKS = [("Pellas", 1.8e9, 128), ("Ondra", 6e7, 14), ("Tarvo", 2.1e8, 114), ("Sirel", 1.8e9, 128),
                 ("Grenda", 6e9, 128)]
COARSE_BIT = 0x20000
LARGEST_COUNT = 0x1FFFF
SWITCH_OVER_CODE = 4097
COARSE_SCALE = 262144.0
FINE_SCALE = 1073741824.0

SYNC_SETS = {Msg.SYNC_SET_INTEGER, Msg.SYNC_SET_DOUBLE, Msg.SYNC_SET_BYTES}
PLAIN_SETS = {Msg.SET_INTEGER, Msg.SET_DOUBLE, Msg.SET_BYTES, Msg.SET_COMPLEX}


class HardwareTimeConstant:
    """Time constants as a demodulator filter register holds them: a code
    whose coefficient is count * step, coarse (step 2^-18, bit 0x20000) below
    the switch-over, fine (step 2^-30) above."""

    def __init__(self, clock, divider):
        self.rate = clock / divider
        self.min_tc = self.code_to_tc(COARSE_BIT | LARGEST_COUNT)
        self.switch_tc = self.code_to_tc(SWITCH_OVER_CODE)
        self.max_tc = 1073741823.5 / self.rate

    @classmethod
    def of_devtype(cls, devtype):
        for prefix, clock, divider in FAMILY_CLOCKS:
            if devtype.startswith(prefix):
                return cls(clock, divider)
        return None

    def code_to_tc(self, code):
        count = code & ~COARSE_BIT
        step = 1.0 / COARSE_SCALE if code & COARSE_BIT else 1.0 / FINE_SCALE
        return (-1.0 / math.log(1.0 - count * step)) / self.rate

    def tc_to_code(self, tc):
        a = self.min_tc if tc < self.min_tc else min(self.max_tc, tc)
        r = 1.0 - math.exp(-1.0 / (self.rate * a))
        if a >= self.switch_tc:
            n = min(int(r * FINE_SCALE), LARGEST_COUNT)
            lower = 1 if n == 0 else n
            upper = 1 if n == 0 else min(n + 1, LARGEST_COUNT)
        else:
            m = min(int(r * COARSE_SCALE), LARGEST_COUNT)
            lower = SWITCH_OVER_CODE if m == 1 else (m | COARSE_BIT)
            upper = min(m + 1, LARGEST_COUNT) | COARSE_BIT
        t_low, t_high = self.code_to_tc(lower), self.code_to_tc(upper)
        return upper if (t_low - a) > (a - t_high) else lower

    def realised(self, tc):
        return self.code_to_tc(self.tc_to_code(tc))


def min_time_constant(dev):
    """The shortest time constant the device keeps."""
    if dev.mintimeconstant is not None:
        return dev.mintimeconstant
    model = HardwareTimeConstant.of_devtype(dev.devtype)
    return model.min_tc if model is not None else 1e-7


def time_constant_quantizer(dev):
    """The stored value of a time constant set: at least the device's
    shortest, then the nearest one the hardware realises."""
    model = HardwareTimeConstant.of_devtype(dev.devtype)
    shortest = min_time_constant(dev)

    def quantize(tc):
        tc = max(tc, shortest)
        return model.realised(tc) if model is not None else tc
    return quantize


def sweep_nodes(dev, counts, add):
    """Adds the nodes a sweep needs through add(path, kind, value, **props)."""
    onoff = {0: "Off", 1: "On"}
    add("/system/properties/minfreq", "double", dev.minfreq, readonly=True, setting=False, unit="Hz")
    add("/system/properties/maxfreq", "double", dev.maxfreq, readonly=True, setting=False, unit="Hz")
    add("/system/properties/negativeFreq", "integer", 1 if dev.negative_freq else 0, readonly=True, setting=False)
    add("/system/properties/mintimeconstant", "double", min_time_constant(dev), readonly=True, setting=False,
        unit="s")
    add("/raw/system/sampleclk", "double", dev.clockbase, readonly=True, setting=False, unit="Hz")
    for i in range(counts["demods"]):
        add("/demods/%d/sinc" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    for i in range(counts["imps"]):
        p = "/imps/%d/" % i
        add(p + "mode", "integer", 0, minimum=0, maximum=1)
        add(p + "demod/oscselect", "integer", 0, minimum=0, maximum=max(0, counts["oscs"] - 1))
        add(p + "demod/rate", "double", 100.0, unit="1/s", minimum=0.0)
        add(p + "voltage/demodselect", "integer", 0, minimum=0, maximum=max(0, counts["demods"] - 1))
        add(p + "current/demodselect", "integer", min(1, counts["demods"] - 1), minimum=0,
            maximum=max(0, counts["demods"] - 1))
        # A Tarvo device sees the voltage on signal input 1.
        add(p + "voltage/inputselect", "integer", 1 if dev.devtype.startswith("Tarvo") else 0)
        add(p + "current/inputselect", "integer", 0)
        add(p + "auto/inputrange", "integer", 0, minimum=0, maximum=2)
        add(p + "auto/suppress", "integer", 0, minimum=0, maximum=1)
    if counts["imps"]:
        for terminals, limits in (("freqlimit4T", [(1e7, 0.01), (1e6, 0.001), (1000.0, 1e-5)]),
                                  ("freqlimit2T", [(1e7, 0.01), (1e6, 0.001), (5e4, 1e-4), (1000.0, 1e-5)])):
            for n in range(8):
                freq, rng = limits[n] if n < len(limits) else (0.0, 0.0)
                add("/system/impedance/%s/%d/freq" % (terminals, n), "double", freq, readonly=True, setting=False)
                add("/system/impedance/%s/%d/range" % (terminals, n), "double", rng, readonly=True, setting=False)
        for inputs in ("sigins", "currins"):
            add("/raw/%s/0/rangestep/invalidatetime" % inputs, "double", 0.0, unit="s")
            add("/raw/%s/0/rangestep/minacquisitiontime" % inputs, "double", 0.0, unit="s")
    for i in range(counts["awgs"]):
        for m in range(4):
            add("/awgs/%d/sweep/awgtrigs/%d" % (i, m), "integer", 0)
        p = "/raw/awgs/%d/sweeps/0/" % i
        add(p + "enable", "integer", 0, minimum=0, maximum=1)
        add(p + "duration", "double", 0.0, unit="s")
        add(p + "mode", "integer", 0)
        add(p + "count", "integer", 0)
        add(p + "node", "string", "")


def set_log(entries):
    """The sets among received blocks, oldest first: path, value, mode
    ("sync" for synchronous sets and "plain" for the others: a plain set and
    an asynchronous one look alike on the wire) and the time received."""
    out = []
    for e in entries:
        t = e.get("type")
        if t in SYNC_SETS or t in PLAIN_SETS:
            value = e["fields"].get("value")
            if isinstance(value, (bytes, bytearray)):
                value = bytes(value).decode("latin-1")
            out.append({"path": e["path"], "value": value, "mode": "sync" if t in SYNC_SETS else "plain",
                        "seq": e["seq"], "time": e["time"]})
    return out
