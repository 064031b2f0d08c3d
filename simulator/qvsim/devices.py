"""The nodes of the server itself and of a simulated instrument, and how
setting nodes steer the streams (rate, enable, echo)."""

from dataclasses import dataclass, field

from .awg import awg_counts, awg_nodes
from .impedancedut import impedance_analyser_nodes
from .nodes import Node
from .pidnodes import pid_nodes
from .settingsnodes import settings_nodes
from .sweepnodes import min_time_constant, sweep_nodes, time_constant_quantizer

DEFAULT_REVISION = 70000
DEFAULT_VERSION = "24.02"
USAGE_NODE = "/qv/raw/system/usageevent"

# Device types of the families the client library knows; the first is the
# default. An Ondra lock-in's clock is the simulator's 60 MHz. "OndraIA" and
# "TarvoIA" are the impedance analysers of the two families the impedance
# module serves.
DEVICE_TYPES = ("OndraLI", "PellasLI", "TarvoPLL", "Sirel4", "Sirel8", "Marlo", "OndraIA", "TarvoIA")
DEFAULT_DEVICE_TYPE = DEVICE_TYPES[0]

# The resonance demodulator 0 of a device answers its oscillator 0 with
# (sweptresponse.SweptResponse), centred on the oscillator's default
# frequency.
DEFAULT_RESONANCE = {"center": 100e3, "width": 10e3, "amplitude": 1.0, "noise": 0.01}


@dataclass
class Device:
    serial: str                       # lower case, e.g. "dev8"
    connected: bool = True
    interfaces: tuple = ("1GbE", "USB")
    devtype: str = DEFAULT_DEVICE_TYPE
    # One option a line: "PID" selects what a settings load disables first,
    # "SPARE" stands for an option that selects nothing.
    options: str = "SPARE\nPID"
    clockbase: float = 60e6
    free_program_memory: int = 65535
    # Text of system/boardrevisions/0.
    board_revision: str = "1.4"
    counts: dict = field(default_factory=dict)
    clock: object = None
    # System properties a sweep reads.
    minfreq: float = 0.0
    maxfreq: float = 50e6
    negative_freq: bool = False
    mintimeconstant: float = None
    # None: demodulator 0 sends the plain signal of streams.default_samples.
    resonance: dict = field(default_factory=lambda: dict(DEFAULT_RESONANCE))
    # The load behind an impedance analyser (impedancedut.ImpedanceDut).
    dut: object = None


def server_nodes(revision, version, clockbase, usage_node=True):
    nodes = [
        Node("/qv/about/revision", "integer", revision, readonly=True, setting=False,
             description="Revision of the data server."),
        Node("/qv/about/version", "string", version, readonly=True, setting=False,
             description="Release of the data server."),
        Node("/qv/clockbase", "double", clockbase, readonly=True, setting=False, unit="Hz",
             description="Clock of the data server's timestamps."),
        Node("/qv/devices/connected", "string", "", readonly=True, setting=False,
             description="Devices connected to the data server, separated by commas."),
        Node("/qv/devices/visible", "string", "", readonly=True, setting=False,
             description="Devices the data server sees, separated by commas."),
        Node("/qv/mds/groups/0/keepalive", "integer", 0, setting=False),
    ]
    if usage_node:
        nodes.append(Node(USAGE_NODE, "string", "", setting=False, description="Usage events of the clients."))
    return nodes


# Channel counts of a default device and the sample rate of each stream.
DEFAULT_COUNTS = {"demods": 4, "oscs": 2, "sigouts": 2, "sigins": 2, "auxins": 1, "dios": 1, "cnts": 1,
                  "imps": 1, "pids": 1, "scopes": 1, "awgs": 1}
STREAM_RATES = {"demod": 1000.0, "auxin": 1000.0, "dio": 1000.0, "counter": 100.0, "impedance": 100.0,
                "double_stream": 100.0}


def device_nodes(dev):
    """Nodes of one device, with the stream settings of its streaming
    nodes: list of (node, stream settings or None)."""
    p = "/" + dev.serial
    c = {**DEFAULT_COUNTS, **awg_counts(dev.devtype), **dev.counts}
    onoff = {0: "Off", 1: "On"}
    out = []

    def add(path, kind, value=None, stream=None, **props):
        out.append((Node(p + path, kind, value, device=dev.serial, **props), stream))

    add("/system/properties/timebase", "double", 1.0 / dev.clockbase, readonly=True, setting=False, unit="s",
        description="Seconds per timestamp tick.")
    # Settable as on an AWG; a new value streams to its subscribers.
    add("/system/clocks/sampleclock/freq", "double", dev.clockbase, setting=False, unit="Hz")
    add("/features/devtype", "string", dev.devtype, readonly=True, setting=False)
    add("/features/options", "string", dev.options, readonly=True, setting=False)
    add("/features/serial", "string", dev.serial.upper(), readonly=True, setting=False)
    add("/system/boardrevisions/0", "string", dev.board_revision, readonly=True, setting=False)
    add("/status/echowrite", "integer", 0, setting=False)
    add("/status/time", "integer", 1 << 20, readonly=True, setting=False, description="Device time in ticks.")
    add("/status/echoread", "integer", 0, readonly=True, setting=False, timestamped=False)
    add("/cpus/0/program", "program", dev.free_program_memory, setting=False, unit="B",
        description="Free program memory; takes a program image when written.")
    add("/system/shutdown", "integer", 0, setting=False)
    add("/raw/system/restart", "integer", 0, setting=False)
    for i in range(c["oscs"]):
        add("/oscs/%d/freq" % i, "double", 100e3 * (i + 1), unit="Hz",
            minimum=-dev.maxfreq if dev.negative_freq else dev.minfreq, maximum=dev.maxfreq)
    for i in range(c["demods"]):
        add("/demods/%d/sample" % i, "demod", stream={"rate": STREAM_RATES["demod"]})
        add("/demods/%d/rate" % i, "double", STREAM_RATES["demod"], unit="1/s", minimum=0.0, maximum=14e6)
        add("/demods/%d/enable" % i, "integer", 1, options=onoff, minimum=0, maximum=1)
        add("/demods/%d/timeconstant" % i, "double", 0.01, unit="s", minimum=min_time_constant(dev), maximum=500.0,
            extra={"quantize": time_constant_quantizer(dev)})
        add("/demods/%d/order" % i, "integer", 4, minimum=1, maximum=8)
        add("/demods/%d/oscselect" % i, "integer", 0, minimum=0, maximum=max(0, c["oscs"] - 1))
        add("/demods/%d/harmonic" % i, "integer", 1, minimum=1, maximum=1023)
        add("/demods/%d/phaseshift" % i, "double", 0.0, unit="deg", minimum=-180.0, maximum=180.0)
    for i in range(c["sigouts"]):
        add("/sigouts/%d/on" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
        add("/sigouts/%d/range" % i, "double", 1.0, unit="V")
        add("/sigouts/%d/offset" % i, "double", 0.0, unit="V")
    for i in range(c["sigins"]):
        add("/sigins/%d/range" % i, "double", 1.0, unit="V")
        add("/sigins/%d/ac" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    for i in range(c["auxins"]):
        add("/auxins/%d/sample" % i, "auxin", stream={"rate": STREAM_RATES["auxin"]})
        add("/auxins/%d/averaging" % i, "integer", 0)
    for i in range(c["dios"]):
        add("/dios/%d/input" % i, "dio", stream={"rate": STREAM_RATES["dio"]})
        add("/dios/%d/output" % i, "integer", 0)
        add("/dios/%d/drive" % i, "integer", 0)
    for i in range(c["cnts"]):
        add("/cnts/%d/sample" % i, "counter", stream={"rate": STREAM_RATES["counter"]})
        add("/cnts/%d/enable" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    for i in range(c["imps"]):
        add("/imps/%d/sample" % i, "impedance", stream={"rate": STREAM_RATES["impedance"]})
        add("/imps/%d/enable" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    if c["imps"]:
        impedance_freq_limit_nodes(add)
        impedance_calib_nodes(add)
        # What a compensation switches off for its duration.
        add("/sigins/0/autorange", "integer", 0, minimum=0, maximum=1)
        add("/sigins/0/on", "integer", 1, options=onoff, minimum=0, maximum=1)
    for i in range(c["pids"]):
        for name in ("value", "error", "shift"):
            add("/pids/%d/stream/%s" % (i, name), "double_stream", stream={"rate": STREAM_RATES["double_stream"]})
        add("/pids/%d/enable" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    pid_nodes(dev, c, add)
    for i in range(c["scopes"]):
        add("/scopes/%d/wave" % i, "scope", stream={"clock": dev.clockbase})
        add("/scopes/%d/enable" % i, "integer", 1, options=onoff, minimum=0, maximum=1)
        add("/scopes/%d/length" % i, "integer", 2048, minimum=16, maximum=1 << 20)
        add("/scopes/%d/time" % i, "integer", 0, minimum=0, maximum=16)
        add("/scopes/%d/channel" % i, "integer", 1, minimum=1, maximum=3)
    awg_nodes(dev, c, add)
    sweep_nodes(dev, c, add)
    impedance_analyser_nodes(dev, c, add)
    settings_nodes(dev, c, add)
    return out


# Default frequency-limit tables of an impedance device: (current range in
# A, limit frequency in Hz) per index 0 to 7.
FREQ_LIMITS = {"4T": [(0.01, 10e6), (0.001, 1e6), (0.00001, 1000)] + [(0.0, 0.0)] * 5,
               "2T": [(0.01, 10e6), (0.001, 1e6), (0.0001, 50000), (0.00001, 1000)] + [(0.0, 0.0)] * 4}


def impedance_freq_limit_nodes(add):
    """The limits in force (system, read-only) and the writable limits
    (raw), which a client writes; the two are not linked."""
    for terminals, table in FREQ_LIMITS.items():
        for i, (current_range, freq) in enumerate(table):
            for branch, readonly in (("/system/impedance", True), ("/raw/impedance/calib", False)):
                base = "%s/freqlimit%s/%d" % (branch, terminals, i)
                add(base + "/freq", "double", freq, readonly=readonly, unit="Hz")
                add(base + "/range", "double", current_range, readonly=readonly, unit="A")


def impedance_calib_nodes(add):
    """The compensations a client writes as blobs, the device's user
    compensation as it is read back (its text and whether it is valid) and
    the switches that bring them into use. The blobs and the text are not
    linked: a test sets what the device holds."""
    onoff = {0: "Off", 1: "On"}
    for kind in ("user", "internal"):
        add("/raw/impedance/calib/%s/binarydata" % kind, "vector", (0, b""), setting=False, elem_type=0)
        add("/imps/0/calib/%s/enable" % kind, "integer", 0, options=onoff, minimum=0, maximum=1)
    add("/system/impedance/calib/user/data", "vector", (0, b""), readonly=True, setting=False, elem_type=0)
    add("/system/impedance/calib/user/valid", "integer", 0, readonly=True, setting=False)
    add("/system/impedance/calib/internal/store", "integer", 0, setting=False)
    add("/imps/0/auto/bw", "integer", 0, options=onoff, minimum=0, maximum=1)


# Settings that steer a stream of the same channel: (node suffix, stream
# node suffix, stream setting).
STREAM_LINKS = [
    ("demods/{i}/rate", "demods/{i}/sample", "rate"),
    ("demods/{i}/enable", "demods/{i}/sample", "enabled"),
    ("scopes/{i}/enable", "scopes/{i}/wave", "enabled"),
    ("scopes/{i}/length", "scopes/{i}/wave", "length"),
    ("scopes/{i}/time", "scopes/{i}/wave", "rate"),
    ("scopes/{i}/channel", "scopes/{i}/wave", "channels"),
] + [("pids/{i}/stream/rate", "pids/{i}/stream/" + name, "rate") for name in ("value", "error", "shift")]
