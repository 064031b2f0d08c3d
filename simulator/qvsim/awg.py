"""The AWG cores of an instrument as the AWG module uses them.

Per core awgs/<k>/: enable (a timestamped integer, so subscribers get
value type 33 events), elf/data (the whole image of the last write kept)
and elf/progress, the device's progress of taking an image in percent: a
write of elf/data sets it to 0, and each read after that raises it by
`step` up to 100, unless a test holds it at a value (control command
awg_progress). Per device: system/awg/channelgrouping (-1 marks
multi-device mode) and the bitstream revision of its family, Sirel
system/slaverevision, Pellas system/fpgarevision.

A Sirel4 has 2 cores, a Sirel8 4, every other type the default count."""

import re

from .awgwaves import NO_WAVES, TEXT_ELEMENT_TYPE

AWG_CORES = {"Sirel4": 2, "Sirel8": 4}
# Above the minimum revision of both compiler targets (38322 and 59846).
DEFAULT_BITSTREAM_REVISION = 65000
REVISION_NODES = {"Sirel": "system/slaverevision", "Pellas": "system/fpgarevision"}
DEFAULT_PROGRESS_STEP = 25.0

_DATA = re.compile(r"/[^/]+/awgs/\d+/elf/data")
_PROGRESS = re.compile(r"/[^/]+/awgs/\d+/elf/progress")


def awg_counts(devtype):
    """The core count of the device type, as a counts entry ({} for the
    default count)."""
    return {"awgs": AWG_CORES[devtype]} if devtype in AWG_CORES else {}


def awg_nodes(dev, counts, add):
    """Adds the AWG nodes of the device with `add(path, kind, value,
    **props)`."""
    onoff = {0: "Off", 1: "On"}
    for i in range(counts["awgs"]):
        p = "/awgs/%d/" % i
        add(p + "enable", "integer", 0, options=onoff, minimum=0, maximum=1)
        add(p + "elf/data", "vector", (2, b""), setting=False, elem_type=None)
        add(p + "elf/progress", "double", 0.0, readonly=True, setting=False, unit="%",
            extra={"step": DEFAULT_PROGRESS_STEP, "held": False})
        add(p + "waveform/waves/0", "vector", (1, b""), elem_type=None)
        add(p + "waveform/descriptors", "vector", (TEXT_ELEMENT_TYPE, NO_WAVES.encode()), readonly=True,
            setting=False, description="The waves of the core (JSON); control command awg_waves loads waves.")
        for r in range(16):
            add(p + "userregs/%d" % r, "integer", 0)
    add("/system/awg/channelgrouping", "integer", 0)
    for family, node in REVISION_NODES.items():
        if dev.devtype.startswith(family):
            add("/" + node, "integer", DEFAULT_BITSTREAM_REVISION, readonly=True, setting=False)


class AwgProgress:
    """Keeps every core's progress node moving as a device taking an image
    would, through the simulator's set and read hooks."""

    def __init__(self, sim):
        self.sim = sim
        sim.set_hooks.append(self.changed)
        sim.read_hooks.append(self.before_read)

    def changed(self, node):
        if _DATA.fullmatch(node.key):
            progress = self.sim.store.get(node.key[:-len("data")] + "progress")
            if progress is not None and not progress.extra["held"]:
                progress.value = 0.0

    def before_read(self, node, session):
        if _PROGRESS.fullmatch(node.key) and not node.extra["held"] and node.value < 100.0:
            node.value = min(100.0, node.value + node.extra["step"])

    def configure(self, serial, core, hold=None, release=False, step=None, value=None):
        """Holds the core's progress at `hold` percent, or lets it move
        again (`release`) from `value`; `step` is the rise per read."""
        with self.sim.lock:
            node = self.sim.node("/%s/awgs/%d/elf/progress" % (serial.lower(), int(core)))
            if step is not None:
                node.extra["step"] = float(step)
            if hold is not None:
                node.extra["held"] = True
                node.value = float(hold)
            if release:
                node.extra["held"] = False
            if value is not None:
                node.value = float(value)
            return {"value": node.value, "held": node.extra["held"], "step": node.extra["step"]}
