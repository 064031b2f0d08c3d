"""The sync engine of one instrument: the nodes its family's
synchronisation reads and writes, and the state behind the answers.

Every engine has raw/mds/{start,ready,index,measure,trigdelay,trigger,
timestamp}, system/extclk and status/time, which runs with the device
clock or, while `frozen` (from the start for Ondra and Tarvo), stands at
the last time loaded. A family adds its own nodes:

- Sirel: the reference clock (system/clocks/referenceclock/{source,status};
  status reads 0 from the `refclock_reads`-th read on, never while
  `refclock_settles` is off), raw/system/mds/mode and
  raw/system/mds/timestamp, the value it loads.
- Ondra: raw/mds/{enable,source,drive,epsilonlow,epsilonhigh,syncvalid,
  dspreset,armed,oscresetmask,oscreset} and system/boardrevisions/0
  (`board_revision`). syncvalid reads 1 from the `syncvalid_reads`-th read
  after enable 1; timestamp reads the device time.
- Tarvo: system/{syncenable,synctime,syncreset}.

How the engines act on each other (pulses, loads) is SyncState's part
(qvsim/mds.py)."""

FAMILIES = ("Pellas", "Sirel", "Ondra", "Tarvo")
COMMON_NODES = (("raw/mds/start", "integer", 0), ("raw/mds/ready", "integer", 0), ("raw/mds/index", "integer", 0),
                ("raw/mds/measure", "integer", 0), ("raw/mds/trigdelay", "integer", 0),
                ("raw/mds/trigger", "integer", 0), ("raw/mds/timestamp", "integer", 0),
                ("system/extclk", "integer", 0))
FAMILY_NODES = {
    "Sirel": (("system/clocks/referenceclock/source", "integer", 0),
              ("system/clocks/referenceclock/status", "integer", 1),
              ("raw/system/mds/mode", "integer", 0), ("raw/system/mds/timestamp", "integer", 0)),
    "Ondra": tuple(("raw/mds/" + name, "integer", 0)
                   for name in ("enable", "source", "drive", "epsilonlow", "epsilonhigh", "syncvalid", "dspreset",
                                "armed", "oscresetmask", "oscreset")),
    "Tarvo": (("system/syncenable", "integer", 0), ("system/synctime", "double", 0.0),
              ("system/syncreset", "integer", 0)),
}
STANDING_TIME = ("Ondra", "Tarvo")
DONE, ERROR = 4, 8


def family_of(devtype):
    """The sync family of a device type, None for a device without one."""
    return next((f for f in FAMILIES if devtype.startswith(f)), None)


class SyncEngine:
    def __init__(self, sim, serial):
        self.sim = sim
        self.serial = serial
        self.family = family_of(sim.devices[serial].devtype)
        self.ready_reads = 1
        self.stall = set()
        self.fail = set()
        self.fail_value = DONE | ERROR
        self.extclk_locks = True
        self.offset = 0
        self.command = None
        self.reads = 0
        self.armed = False
        # Oscillator linking (commands 13, 14) and whether the device sees
        # the sync pulse that follows.
        self.linked = False
        self.osc_pulse = True
        # What the trigger node reads: bit 0 a trigger pulse, bit 1 the
        # oscillator sync pulse seen.
        self.trigger_bits = 0
        self.refclock_reads = 1
        self.refclock_settles = True
        self.refclock_count = 0
        self.syncvalid_reads = 1
        self.syncvalid_count = 0
        p = "/" + serial + "/"
        nodes = COMMON_NODES + FAMILY_NODES.get(self.family, ())
        self.nodes = {name: sim.add_node(p + name, kind, value, setting=False) for name, kind, value in nodes}
        self.nodes["status/time"] = sim.store.get(p + "status/time") or sim.add_node(
            p + "status/time", "integer", 0, setting=False, readonly=True)
        # The revision the device was made with, which `board_revision` changes.
        self.nodes["system/boardrevisions/0"] = sim.store.get(p + "system/boardrevisions/0")
        # The default device is an Ondra lock-in, and tests of other modules
        # count from its time: Ondra and Tarvo times stand until a test lets
        # them run.
        self.frozen = self.family in STANDING_TIME
        self.configure(delay=100)

    def configure(self, delay=None, ready_reads=None, stall=None, fail=None, fail_value=None, extclk_locks=None,
                  time=None, frozen=None, refclock_reads=None, refclock_settles=None, osc_pulse=None,
                  syncvalid_reads=None, board_revision=None):
        if delay is not None:
            self.nodes["raw/mds/measure"].value = int(delay)
        for name, value in (("ready_reads", ready_reads), ("fail_value", fail_value),
                            ("refclock_reads", refclock_reads), ("syncvalid_reads", syncvalid_reads)):
            if value is not None:
                setattr(self, name, int(value))
        if stall is not None:
            self.stall = set(stall)
        if fail is not None:
            self.fail = set(fail)
        for name, value in (("extclk_locks", extclk_locks), ("frozen", frozen), ("refclock_settles", refclock_settles),
                            ("osc_pulse", osc_pulse)):
            if value is not None:
                setattr(self, name, bool(value))
        if board_revision is not None:
            self.nodes["system/boardrevisions/0"].value = str(board_revision).encode()
        if time is not None:
            self.load(int(time))

    @property
    def timebase(self):
        return 1.0 / self.sim.devices[self.serial].clockbase

    def now(self):
        return self.sim.devices[self.serial].clock.now_ticks()

    def ticks(self):
        """The device time: running with the device clock, or standing."""
        return self.nodes["status/time"].value if self.frozen else self.now() + self.offset

    def load(self, ticks):
        self.offset = ticks - self.now()
        self.nodes["status/time"].value = ticks

    def value(self, name):
        return self.nodes[name].value

    def set_trigger(self, bits):
        self.trigger_bits = bits
        self.nodes["raw/mds/trigger"].value = bits

    # Reads.

    def answer_ready(self, node):
        if self.command is None or self.command in self.stall:
            return
        self.reads += 1
        if self.reads >= self.ready_reads:
            node.value = self.fail_value if self.command in self.fail else DONE

    def answer_refclock(self, node):
        self.refclock_count += 1
        node.value = 0 if self.refclock_settles and self.refclock_count >= self.refclock_reads else 1

    def answer_syncvalid(self, node):
        if self.value("raw/mds/enable") != 1:
            node.value = 0
            return
        self.syncvalid_count += 1
        node.value = 1 if self.syncvalid_count >= self.syncvalid_reads else 0

    # Writes.

    def enable(self, on):
        """Ondra: the engine counts its syncvalid reads from enable on."""
        self.syncvalid_count = 0
        if not on:
            self.nodes["raw/mds/syncvalid"].value = 0
            self.nodes["raw/mds/armed"].value = 0

    def dsp_reset(self):
        """Ondra: starts on the loaded timestamp, armed for the group."""
        self.load(self.value("raw/mds/timestamp"))
        self.nodes["raw/mds/armed"].value = 1

    def describe(self):
        out = {"family": self.family, "command": self.command, "armed": self.armed, "time": self.ticks(),
               "delay": self.value("raw/mds/measure"), "trigger": self.value("raw/mds/trigger"),
               "linked": self.linked}
        if self.family == "Ondra":
            out["board_revision"] = self.value("system/boardrevisions/0").decode()
        return out
