"""Control of a running simulator over TCP, one JSON object per line:
{"id": N, "cmd": name, "args": {...}} is answered by
{"id": N, "ok": true, "result": ...} or {"id": N, "ok": false, "error": text}.
Bytes travel as hex strings."""

import json
import socket
import threading

import numpy as np

from .awgwaves import load_awg_waves
from .pidnodes import install_pid_plant
from .squarewave import install_square_wave
from .sweepnodes import set_log
from .sweptresponse import install_swept_response, start_sample_log
from .tone import install_tone
from .triggerwords import install_trigger_words
from .vectors import NUMPY_TYPES


def jsonable(obj):
    if isinstance(obj, (bytes, bytearray, memoryview)):
        return bytes(obj).hex()
    if isinstance(obj, complex):
        return [obj.real, obj.imag]
    if isinstance(obj, dict):
        return {str(k): jsonable(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return [jsonable(v) for v in obj]
    if isinstance(obj, (set, frozenset)):
        return sorted(jsonable(v) for v in obj)
    if isinstance(obj, np.generic):
        return obj.item()
    return obj


def _hex(v):
    return bytes.fromhex(v) if isinstance(v, str) else bytes(v)


def node_value(kind, v):
    """A node value from its JSON form: complex as [re, im], bytes as
    {"hex": ...}, vectors as {"elem_type": t, "hex": ...} or
    {"elem_type": t, "values": [...]}."""
    if v is None:
        return None
    if kind == "complex" and isinstance(v, list):
        return complex(v[0], v[1])
    if kind == "vector" and isinstance(v, dict):
        t = int(v.get("elem_type", 0))
        if "hex" in v:
            return t, bytes.fromhex(v["hex"])
        return t, np.asarray(v["values"], dtype=NUMPY_TYPES[t]).tobytes()
    if isinstance(v, dict) and "hex" in v:
        return bytes.fromhex(v["hex"])
    return v


def _entries(entries, raw):
    out = []
    for e in entries:
        e = dict(e)
        if not raw:
            e.pop("raw", None)
        out.append(jsonable(e))
    return out


class ControlServer:
    def __init__(self, sim, port=0, host="127.0.0.1"):
        self.sim = sim
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.shutdown_requested = threading.Event()
        self._running = True
        self._thread = threading.Thread(target=self._accept, name="qvsim-control", daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._running = False
        self._thread.join(2)
        self.sock.close()

    def _accept(self):
        while self._running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        f = conn.makefile("rwb")
        try:
            for line in f:
                if not line.strip():
                    continue
                f.write(json.dumps(self.call_line(line)).encode() + b"\n")
                f.flush()
        except OSError:
            pass
        finally:
            conn.close()

    def call_line(self, line):
        rid = None
        try:
            req = json.loads(line)
            rid = req.get("id")
            result = self.call(req["cmd"], req.get("args") or {})
            return {"id": rid, "ok": True, "result": jsonable(result)}
        except Exception as e:  # every failure goes back to the caller as text
            return {"id": rid, "ok": False, "error": "%s: %s" % (type(e).__name__, e)}

    def call(self, cmd, a):
        fn = getattr(self, "cmd_" + cmd, None)
        if fn is None:
            raise ValueError("unknown command '%s'" % cmd)
        return fn(dict(a))

    # Commands.

    def cmd_ping(self, a):
        return "pong"

    def cmd_info(self, a):
        hs = self.sim.handshake
        return {"port": self.sim.port, "control_port": self.port, "kind": hs["kind"],
                "revision": hs["revision"], "sessions": len(self.sim.sessions)}

    def cmd_shutdown(self, a):
        self.shutdown_requested.set()
        return None

    def cmd_reset(self, a):
        self.sim.reset()

    def cmd_set_handshake(self, a):
        if "data" in a:
            a["data"] = _hex(a["data"])
        self.sim.set_handshake(**a)

    def cmd_refuse(self, a):
        self.sim.refuse(a.get("on", True))

    def cmd_add_node(self, a):
        kind = a.pop("kind")
        path = a.pop("path")
        value = node_value(kind, a.pop("value", None))
        return self.sim.add_node(path, kind, value, **a).path

    def cmd_set_node(self, a):
        n = self.sim.node(a["path"])
        self.sim.set_node(a["path"], node_value(n.kind, a["value"]), a.get("notify", True))
        return n.plain_value()

    def cmd_get_node(self, a):
        return self.sim.node(a["path"]).plain_value()

    def cmd_remove_node(self, a):
        return self.sim.remove_node(a["path"])

    def cmd_list_nodes(self, a):
        with self.sim.lock:
            return self.sim.store.listing(a.get("path", ""), int(a.get("flags", 3)), self.sim.visible)

    def cmd_add_device(self, a):
        serial = a.pop("serial")
        if "interfaces" in a:
            a["interfaces"] = tuple(a["interfaces"])
        return self.sim.add_device(serial, **a).serial

    def cmd_connect_device(self, a):
        self.sim.connect_device(a["serial"], a.get("interface", ""))

    def cmd_disconnect_device(self, a):
        self.sim.disconnect_device(a["serial"])

    def cmd_stream_config(self, a):
        self.sim.stream_config(a.pop("path"), **a)

    def cmd_stream_start(self, a):
        self.sim.stream_start(a.pop("path"), **a)

    def cmd_stream_stop(self, a):
        self.sim.stream_stop(a["path"])

    def cmd_swept_response(self, a):
        """path: demodulator stream, osc: oscillator frequency node; center,
        width, amplitude, noise, harmonic of the resonance."""
        install_swept_response(self.sim, a.pop("path"), a.pop("osc"), **a)

    def cmd_impedance_load(self, a):
        """Connects the load r Ohm (above 0) in parallel with c F to the
        impedance analyser `serial` (qvsim/impedancedut.py)."""
        dev = self.sim.devices[a["serial"].lower()]
        if dev.dut is None:
            raise ValueError("'%s' is no impedance analyser" % a["serial"])
        dev.dut.connect(a["r"], a.get("c", 0.0))

    def cmd_square_wave(self, a):
        """path: demodulator stream whose x becomes a square wave of `period`
        samples; low, high (levels), frequency."""
        install_square_wave(self.sim, a.pop("path"), a.pop("period"), **a)

    def cmd_tone(self, a):
        """path: demodulator stream that sends a modulated complex tone
        `offset` Hz from its frequency (qvsim/tone.py); amplitude, am, pm,
        fm, frequency, deviation."""
        install_tone(self.sim, a.pop("path"), a.pop("offset"), **a)

    def cmd_pid_plant(self, a):
        """A plant behind PID `index` of device `serial` whose error stream
        is offset + sum(gains[c] * coefficient c) plus Gaussian noise of
        standard deviation `noise` (qvsim/pidnodes.py); seed."""
        install_pid_plant(self.sim, **a)

    def cmd_trigger_words(self, a):
        """path: stream whose trigger field plays `words` from its next
        sample on; repeat: start the list again after its end (else the
        last word holds)."""
        install_trigger_words(self.sim, a.pop("path"), a.pop("words"), **a)

    def cmd_stream_log_start(self, a):
        start_sample_log(self.sim, a["path"])

    def cmd_stream_log(self, a):
        """The logged samples of a stream from timestamp `since` on, one list
        per field ({} before stream_log_start)."""
        log = self.sim.node(a["path"]).stream.log
        return log.columns(int(a.get("since", 0))) if log is not None else {}

    def cmd_gap(self, a):
        self.sim.gap(a["path"], a["n"])

    def cmd_burst(self, a):
        self.sim.burst(a["path"], a["n"])

    def cmd_scope_shot(self, a):
        self.sim.scope_shot(a["path"], a.get("session"))

    def cmd_send_vector(self, a):
        value = None
        if "hex" in a:
            value = bytes.fromhex(a["hex"])
        elif "values" in a:
            value = np.asarray(a["values"], dtype=NUMPY_TYPES[int(a.get("elem_type", 5))])
        self.sim.send_vector(a["path"], value, a.get("elem_type"), a.get("session"), a.get("frame_bytes"),
                             a.get("error"), a.get("status", 0), a.get("extra_words", 0),
                             a.get("frames"))

    def cmd_awg_waves(self, a):
        """Loads waves into AWG core `core` of device `serial`
        (qvsim/awgwaves.py): `waves`, each with "words" (16-bit integers,
        frame after frame) or "hex", "channels", "marker_bits" and
        "descriptor" (keys added to its entry); `descriptors` replaces the
        descriptors text. Returns the number of waves."""
        return load_awg_waves(self.sim, a["serial"], a.get("core", 0), a.get("waves", []), a.get("descriptors"))

    def cmd_serve_vector(self, a):
        """path: vector node whose gets send frame_bytes, total, shift, the
        slice frames or the frames of order (qvsim/server.py, serve_vector)."""
        self.sim.serve_vector(a.pop("path"), **a)

    def cmd_inject(self, a):
        action = a.pop("action")
        for k in ("data", "payload"):
            if k in a:
                a[k] = _hex(a[k])
        if "blocks" in a:
            a["blocks"] = [dict(b, payload=_hex(b.get("payload", ""))) for b in a["blocks"]]
        return self.sim.inject(action, **a)

    def cmd_clear_faults(self, a):
        self.sim.clear_faults(a.get("rule"))

    def cmd_faults(self, a):
        return self.sim.fault_list()

    def cmd_sessions(self, a):
        return self.sim.session_list()

    def cmd_wait_session(self, a):
        return self.sim.wait_session(a.get("count"), a.get("timeout", 5.0))

    def cmd_wait_closed(self, a):
        return self.sim.wait_closed(a.get("session"), a.get("timeout", 5.0))

    def cmd_received(self, a):
        return _entries(self.sim.received(a.get("session"), a.get("since", 0), a.get("type"), a.get("path")),
                        a.get("raw", True))

    def cmd_sets(self, a):
        """The sets a session made, oldest first, each with path, value and
        mode ("sync" or "plain")."""
        return jsonable(set_log(self.sim.received(a.get("session"), a.get("since", 0))))

    def cmd_sent(self, a):
        return _entries(self.sim.sent(a.get("session"), a.get("since", 0), a.get("type"), a.get("path")),
                        a.get("raw", True))

    def cmd_wait_block(self, a):
        e = self.sim.wait_block(a.get("type"), a.get("session"), a.get("path"), a.get("since", 0),
                                a.get("timeout", 5.0), a.get("sent", False))
        return _entries([e], a.get("raw", True))[0]

    def cmd_raw_send(self, a):
        self.sim.raw_send(_hex(a["hex"]), a.get("session"), a.get("pieces"), a.get("piece_size"),
                          a.get("pause", 0.0))

    def cmd_send_block(self, a):
        self.sim.send_block(a["type"], a.get("session"), a.get("tag", 0), _hex(a.get("payload", "")),
                            a.get("path"), a.get("length"))

    def cmd_send_record(self, a):
        self.sim.send_record(a["path"], a["value_type"], _hex(a.get("hex", "")), a.get("session"),
                             a.get("count", 1), a.get("tag", 0))

    def cmd_close_session(self, a):
        self.sim.close_session(a.get("session"), a.get("how", "fin"), a.get("after_pending", False))

    def cmd_stop_reading(self, a):
        self.sim.stop_reading(a.get("session"), a.get("duration"))

    def cmd_mds_groups(self, a):
        """expiry: seconds without keep-alive after which a group's claim
        lapses; grant: False makes the server refuse every claim."""
        self.sim.mds.configure(a.get("expiry"), a.get("grant"))

    def cmd_mds_group(self, a):
        """The state of group `group`: locked, holder (session id), status,
        devices."""
        return self.sim.mds.group(a.get("group", 0))

    def cmd_mds_device(self, a):
        """The sync engine of device `serial` (made when it has none), set
        up by delay, ready_reads, stall, fail, fail_value, extclk_locks,
        time, frozen, refclock_reads, refclock_settles, osc_pulse,
        syncvalid_reads, board_revision (qvsim/mdsengine.py); returns its
        state."""
        return self.sim.mds.engine(a.pop("serial"), **a)

    def cmd_mds_ring(self, a):
        """The trigger cabling: order (serials around the ring), receivers
        ({sender: [serials its pulse reaches instead of its successor]})."""
        return self.sim.mds.ring(a.get("order"), a.get("receivers"))

    def cmd_awg_progress(self, a):
        """The progress node of AWG core `core` of device `serial`: hold
        (percent it stays at), release (True: it moves again), value, step
        (rise per read); returns its state (qvsim/awg.py)."""
        return self.sim.awg.configure(a.pop("serial"), a.pop("core"), **a)

    def cmd_resume_reading(self, a):
        self.sim.resume_reading(a.get("session"))
