"""Multi-device synchronisation as the data server and the instruments
take part in it.

Groups: the nodes /qv/mds/groups/<n>/{locked,keepalive,status,devices}.
KEEPALIVE 1 from a session on a free group locks the group for that
session; further keep-alives of the holder keep it. LOCKED falls to 0 when
the holder writes 0 or when its keep-alives stop for `expiry` seconds.
Writes of other sessions leave the claim alone; while `grant` is off no
claim is granted. The simulator's own sets
(control commands) change the nodes as they are, so a test can show a
group held by a client that no session stands for.

Sync engines: each Pellas or Sirel device (and any device a test asks for)
has the nodes raw/mds/{start,ready,index,measure,trigdelay,trigger,
timestamp}, system/extclk and status/time. A command written to start
clears ready; the n-th read of ready after it (n = `ready_reads`) shows
bit 2 (4), or 12 for the commands in `fail`, or stays 0 for those in
`stall`. measure reads the device's `delay`. extclk stays 0 after a write
of 1 unless `extclk_locks`. status/time runs with the device clock (or
stands at `time` while `frozen`); command 7 loads every device armed with
command 8, and itself, with the timestamp written to it."""

import threading
import time

GROUP_NODES = (("locked", "integer", 0), ("keepalive", "integer", 0), ("status", "integer", 0),
               ("devices", "string", ""))
ENGINE_NODES = (("raw/mds/start", 0), ("raw/mds/ready", 0), ("raw/mds/index", 0), ("raw/mds/measure", 0),
                ("raw/mds/trigdelay", 0), ("raw/mds/trigger", 0), ("raw/mds/timestamp", 0), ("system/extclk", 0))
SYNC_FAMILIES = ("Pellas", "Sirel")
DONE, ERROR = 4, 8
LOAD_TIMESTAMP, ARMED_FOR_TIMESTAMP = 7, 8


class Group:
    def __init__(self, sim, index):
        self.prefix = "/qv/mds/groups/%d/" % index
        self.holder = None
        self.last_keepalive = 0.0
        self.nodes = {name: sim.add_node(self.prefix + name, kind, value, setting=False)
                      for name, kind, value in GROUP_NODES}

    def describe(self):
        return {"locked": self.nodes["locked"].value, "holder": self.holder,
                "status": self.nodes["status"].value, "devices": self.nodes["devices"].value.decode()}


class SyncEngine:
    def __init__(self, sim, serial):
        self.sim = sim
        self.serial = serial
        self.ready_reads = 1
        self.stall = set()
        self.fail = set()
        self.fail_value = DONE | ERROR
        self.extclk_locks = True
        self.frozen = False
        self.offset = 0
        self.command = None
        self.reads = 0
        self.armed = False
        p = "/" + serial + "/"
        self.nodes = {name: sim.add_node(p + name, "integer", value, setting=False) for name, value in ENGINE_NODES}
        self.nodes["status/time"] = sim.add_node(p + "status/time", "integer", 0, setting=False, readonly=True)
        self.configure(delay=100)

    def configure(self, delay=None, ready_reads=None, stall=None, fail=None, fail_value=None, extclk_locks=None,
                  time=None, frozen=None):
        if delay is not None:
            self.nodes["raw/mds/measure"].value = int(delay)
        for name, value in (("ready_reads", ready_reads), ("fail_value", fail_value)):
            if value is not None:
                setattr(self, name, int(value))
        if stall is not None:
            self.stall = set(stall)
        if fail is not None:
            self.fail = set(fail)
        if extclk_locks is not None:
            self.extclk_locks = bool(extclk_locks)
        if frozen is not None:
            self.frozen = bool(frozen)
        if time is not None:
            self.load(int(time))

    def now(self):
        return self.sim.devices[self.serial].clock.now_ticks()

    def load(self, ticks):
        self.offset = ticks - self.now()
        self.nodes["status/time"].value = ticks

    def describe(self):
        return {"command": self.command, "armed": self.armed, "time": self.nodes["status/time"].value,
                "delay": self.nodes["raw/mds/measure"].value}


class SyncState:
    """Groups and engines of one simulator, kept up to date by its set and
    read hooks."""

    def __init__(self, sim, groups=4, expiry=10.0):
        self.sim = sim
        self.expiry = expiry
        self.grant = True
        self.lock = threading.RLock()
        self.groups = [Group(sim, i) for i in range(groups)]
        self.engines = {}
        self.by_key = {}
        for i, g in enumerate(self.groups):
            for name, node in g.nodes.items():
                self.by_key[node.key] = ("group", g, name)
        sim.set_hooks.append(self.changed)
        sim.session_set_hooks.append(self.session_set)
        sim.read_hooks.append(self.before_read)

    def add_engine(self, serial):
        serial = serial.lower()
        with self.lock:
            engine = self.engines.get(serial) or SyncEngine(self.sim, serial)
            self.engines[serial] = engine
            for name, node in engine.nodes.items():
                self.by_key[node.key] = ("engine", engine, name)
            return engine

    def device_added(self, dev):
        if dev.devtype.startswith(SYNC_FAMILIES):
            self.add_engine(dev.serial)

    # Hooks.

    def session_set(self, node, session):
        """A client's set: claims, keep-alives and releases of a group."""
        entry = self.by_key.get(node.key)
        if entry is None or entry[0] != "group":
            return
        _, g, name = entry
        with self.lock:
            self._expire(g)
            sid = session.id
            if name == "keepalive" and node.value == 1:
                if g.holder is None and g.nodes["locked"].value == 0 and self.grant:
                    g.holder = sid
                if g.holder == sid:
                    g.last_keepalive = time.monotonic()
                    g.nodes["locked"].value = 1
            elif name == "locked":
                if node.value == 0 and g.holder == sid:
                    g.holder = None
                else:
                    node.value = 0 if g.holder is None else 1

    def changed(self, node):
        entry = self.by_key.get(node.key)
        if entry is None or entry[0] != "engine":
            return
        _, engine, name = entry
        with self.lock:
            if name == "raw/mds/start":
                self._command(engine, node.value)
            elif name == "system/extclk" and node.value == 1 and not engine.extclk_locks:
                node.value = 0
            elif name == "status/time":
                engine.load(node.value)

    def _command(self, engine, command):
        engine.command = command
        engine.reads = 0
        engine.nodes["raw/mds/ready"].value = 0
        if command == ARMED_FOR_TIMESTAMP:
            engine.armed = True
        elif command == LOAD_TIMESTAMP:
            # The pulse of the first device reaches every armed device.
            for other in self.engines.values():
                if other is engine or other.armed:
                    other.load(other.nodes["raw/mds/timestamp"].value)
                    other.armed = False

    def before_read(self, node, session):
        entry = self.by_key.get(node.key)
        if entry is None:
            return
        kind, owner, name = entry
        with self.lock:
            if kind == "group":
                self._expire(owner)
            elif name == "raw/mds/ready":
                self._ready(owner, node)
            elif name == "status/time" and not owner.frozen:
                node.value = owner.now() + owner.offset

    def _expire(self, g):
        if g.holder is not None and time.monotonic() - g.last_keepalive > self.expiry:
            g.holder = None
            g.nodes["locked"].value = 0

    @staticmethod
    def _ready(engine, node):
        if engine.command is None or engine.command in engine.stall:
            return
        engine.reads += 1
        if engine.reads >= engine.ready_reads:
            node.value = engine.fail_value if engine.command in engine.fail else DONE

    # Control.

    def configure(self, expiry=None, grant=None):
        with self.lock:
            if expiry is not None:
                self.expiry = float(expiry)
            if grant is not None:
                self.grant = bool(grant)

    def group(self, index):
        g = self.groups[int(index)]
        with self.lock:
            self._expire(g)
            return g.describe()

    def engine(self, serial, **config):
        with self.lock:
            engine = self.add_engine(serial)
            engine.configure(**config)
            return engine.describe()
