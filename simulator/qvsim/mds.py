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

Sync engines (qvsim/mdsengine.py): each Pellas, Sirel, Ondra or Tarvo
device (and any device a test asks for) has one. A command written to
raw/mds/start clears ready; the n-th read of ready after it (n =
`ready_reads`) shows bit 2 (4), or 12 for the commands in `fail`, or stays
0 for those in `stall`. measure reads the device's `delay`. extclk (Sirel:
the reference clock source) stays 0 after a write of 1 unless
`extclk_locks`. status/time runs with the device clock, or stands at
`time` while `frozen` (Ondra and Tarvo from the start).

Between the engines: command 7 loads the device itself and every device
armed with command 8 or 12 with its timestamp (Sirel: raw/system/mds/
timestamp). Writing 1 to raw/mds/trigger sends a trigger pulse along the
ring the test cabled (`ring`): bit 0 of the trigger node is set at the
sender's successor, or at the devices the test gave for that sender;
writing any other value sets the node. Command 15 sends the oscillator
sync pulse: bit 1 at every device linked by command 13 or 14 that has
`osc_pulse`. Ondra: a subscription of a device's raw/mds/timestamp streams
its value once; dspreset 1 loads the written timestamp. Tarvo:
syncreset 1 starts the device and every device with syncenable 1 at its
synctime."""

import threading
import time

from .mdsengine import SyncEngine, family_of

GROUP_NODES = (("locked", "integer", 0), ("keepalive", "integer", 0), ("status", "integer", 0),
               ("devices", "string", ""))
LOAD_TIMESTAMP = 7
ARMING = (8, 12)
OSC_LINKING, OSC_PULSE, LEAVE_SYNC = (13, 14), 15, 0
TRIGGER_PULSE, SEEN_TRIGGER, SEEN_OSC_PULSE = 1, 1, 2
CLOCK_SWITCHES = ("system/extclk", "system/clocks/referenceclock/source")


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


class SyncState:
    """Groups and engines of one simulator, kept up to date by its set,
    read and subscribe hooks."""

    def __init__(self, sim, groups=4, expiry=10.0):
        self.sim = sim
        self.expiry = expiry
        self.grant = True
        self.lock = threading.RLock()
        self.groups = [Group(sim, i) for i in range(groups)]
        self.engines = {}
        self.by_key = {}
        # Trigger cabling: serials in ring order, and senders whose pulse
        # reaches other devices than their successor.
        self.ring_order = []
        self.receivers = {}
        for i, g in enumerate(self.groups):
            for name, node in g.nodes.items():
                self.by_key[node.key] = ("group", g, name)
        sim.set_hooks.append(self.changed)
        sim.session_set_hooks.append(self.session_set)
        sim.read_hooks.append(self.before_read)
        sim.subscribe_hooks.append(self.subscribed)

    def add_engine(self, serial):
        serial = serial.lower()
        with self.lock:
            engine = self.engines.get(serial) or SyncEngine(self.sim, serial)
            self.engines[serial] = engine
            for name, node in engine.nodes.items():
                self.by_key[node.key] = ("engine", engine, name)
            return engine

    def device_added(self, dev):
        if family_of(dev.devtype):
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
            elif name == "raw/mds/trigger":
                self._trigger(engine, node)
            elif name in CLOCK_SWITCHES and node.value == 1 and not engine.extclk_locks:
                node.value = 0
            elif name == "status/time":
                engine.load(node.value)
            elif name == "raw/mds/enable":
                engine.enable(node.value == 1)
            elif name == "raw/mds/dspreset" and node.value == 1:
                engine.dsp_reset()
            elif name == "system/syncreset" and node.value == 1:
                self._sync_reset(engine)

    def _command(self, engine, command):
        engine.command = command
        engine.reads = 0
        engine.nodes["raw/mds/ready"].value = 0
        if command in ARMING:
            engine.armed = True
        elif command == LOAD_TIMESTAMP:
            # The pulse of the first device reaches every armed device.
            for other in self.engines.values():
                if other is engine or other.armed:
                    stamp = "raw/system/mds/timestamp" if other.family == "Sirel" else "raw/mds/timestamp"
                    other.load(other.value(stamp))
                    other.armed = False
        elif command in OSC_LINKING:
            engine.linked = True
        elif command == OSC_PULSE:
            for other in self.engines.values():
                if other.linked and other.osc_pulse:
                    other.set_trigger(other.trigger_bits | SEEN_OSC_PULSE)
        elif command == LEAVE_SYNC:
            engine.linked = engine.armed = False

    def _trigger(self, engine, node):
        """A written 1 is a pulse, not activity of the sender."""
        if node.value != TRIGGER_PULSE:
            engine.trigger_bits = node.value
            return
        node.value = engine.trigger_bits
        for serial in self._pulse_receivers(engine.serial):
            other = self.engines.get(serial)
            if other is not None:
                other.set_trigger(other.trigger_bits | SEEN_TRIGGER)

    def _pulse_receivers(self, sender):
        if sender in self.receivers:
            return self.receivers[sender]
        if sender in self.ring_order:
            return [self.ring_order[(self.ring_order.index(sender) + 1) % len(self.ring_order)]]
        return []

    def _sync_reset(self, engine):
        """The first Tarvo device starts itself and every device waiting
        for the sync at their sync time."""
        for other in self.engines.values():
            if other.family == "Tarvo" and (other is engine or other.value("system/syncenable") == 1):
                other.load(round(other.value("system/synctime") / other.timebase))

    def before_read(self, node, session):
        entry = self.by_key.get(node.key)
        if entry is None:
            return
        kind, owner, name = entry
        with self.lock:
            if kind == "group":
                self._expire(owner)
            elif name == "raw/mds/ready":
                owner.answer_ready(node)
            elif name == "status/time":
                node.value = owner.ticks()
            elif name == "system/clocks/referenceclock/status":
                owner.answer_refclock(node)
            elif name == "raw/mds/syncvalid":
                owner.answer_syncvalid(node)
            elif name == "raw/mds/timestamp" and owner.family == "Ondra":
                node.value = owner.ticks()

    def subscribed(self, session, nodes):
        """Ondra: the pulse timestamp of a device, once per subscription."""
        for node in nodes:
            entry = self.by_key.get(node.key)
            if entry is None or entry[0] != "engine" or entry[2] != "raw/mds/timestamp" \
                    or entry[1].family != "Ondra":
                continue
            with self.lock:
                node.value = entry[1].ticks()
                blocks = self.sim.handler.value_blocks(node, 0, streamed=True)
            session.send(blocks)

    def _expire(self, g):
        if g.holder is not None and time.monotonic() - g.last_keepalive > self.expiry:
            g.holder = None
            g.nodes["locked"].value = 0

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

    def ring(self, order=None, receivers=None):
        """Cables the trigger ring: `order` the serials around it,
        `receivers` the serials a sender's pulse reaches instead of its
        successor (an empty list: none)."""
        with self.lock:
            if order is not None:
                self.ring_order = [s.lower() for s in order]
            if receivers is not None:
                self.receivers = {s.lower(): [r.lower() for r in rs] for s, rs in receivers.items()}
            return {"order": self.ring_order, "receivers": self.receivers}
