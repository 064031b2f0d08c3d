"""The simulated data server: listener, sessions, node tree, devices,
streams and fault rules, with the API that tests drive it through."""

import re
import socket
import threading
import time

from .awg import AwgProgress
from .devices import (DEFAULT_REVISION, DEFAULT_VERSION, Device, STREAM_LINKS, device_nodes, server_nodes)
from .faults import FaultRule, REPLACING
from .handlers import RequestHandler, SetError, decode_request
from .mds import SyncState
from .nodes import Node, NodeStore, split_path
from .protocol import (Msg, Status, AsyncCommand, ProtocolError, HEADER, HEADER_SIZE, bare_block, encode_block, error_block,
                       data_record_payload)
from .session import Session
from .streams import DeviceClock, Streamer, make_stream
from .impedancedut import install_impedance_dut
from .sweptresponse import install_swept_response
from .vectors import read_frames, error_frame, as_vector

ASYNC_REQUESTS = {Msg.SUBSCRIBE_ASYNC: AsyncCommand.SUBSCRIBE, Msg.UNSUBSCRIBE_ASYNC: AsyncCommand.UNSUBSCRIBE,
                  Msg.GET_AS_POLL_DATA_ASYNC: AsyncCommand.GET_AS_EVENT}


class Simulator:
    """A data server on the loopback interface.

    `kind` is the hello's server name: "qvDataServer", or "qvServer" for the
    legacy server. `devices` are the instruments that exist and are
    connected from the start: serials, or (serial, device type) pairs."""

    def __init__(self, port=0, kind="qvDataServer", revision=DEFAULT_REVISION,
                 version=DEFAULT_VERSION, devices=("dev8",), clockbase=60e6, usage_node=True,
                 rcvbuf=None, sndbuf=None, log_stream_bytes=False, log_limit=200000,
                 backlog_limit=64 << 20, vector_frame_bytes=4096, tick=0.005):
        self.host = "127.0.0.1"
        self._port = port
        self.rcvbuf, self.sndbuf = rcvbuf, sndbuf
        self.log_stream_bytes = log_stream_bytes
        self.log_limit = log_limit
        self.backlog_limit = backlog_limit
        self.vector_frame_bytes = vector_frame_bytes
        self.t0 = time.monotonic()
        self.lock = threading.RLock()
        self._opened = threading.Condition(self.lock)
        self.handler = RequestHandler(self)
        self._defaults = dict(kind=kind, revision=revision, version=version, devices=tuple(devices),
                              clockbase=clockbase, usage_node=usage_node)
        self.sessions = {}
        self._next_session = 1
        self._open_count = 0
        self._listener = None
        self._accepting = True
        self._applied = threading.Condition()
        self._listening = None
        self._running = False
        self._threads = []
        self.stream_lock = threading.Lock()
        self._streamer = Streamer(self, tick)
        self._build()

    # Lifecycle.

    def _build(self):
        d = self._defaults
        self.clock = DeviceClock(d["clockbase"])
        self.store = NodeStore()
        self.devices = {}
        self.faults = []
        self._pending_notify = []
        self.set_hooks = []             # callables(node) told of every applied set
        self.session_set_hooks = []     # callables(node, session) told of every set a client made
        self.read_hooks = []            # callables(node, session) run before a client's get reads a node
        self.subscribe_hooks = []       # callables(session, nodes) told of nodes a client subscribed
        self.handshake = dict(kind=d["kind"], revision=d["revision"], version=d["version"], hello=None,
                              reply="ok", code=Status.GENERAL, text=None, type=Msg.OK, data=b"",
                              delay=0.0, on_accept="hello")
        for n in server_nodes(d["revision"], d["version"], d["clockbase"], d["usage_node"]):
            self.store.add(n)
        self.mds = SyncState(self)
        self.awg = AwgProgress(self)
        for entry in d["devices"]:
            if isinstance(entry, str):
                self.add_device(entry)
            else:
                self.add_device(entry[0], devtype=entry[1])

    def start(self):
        self._listener = self._listen(self._port)
        self._port = self._listener.getsockname()[1]
        self._running = True
        t = threading.Thread(target=self._accept_loop, name="qvsim-accept", daemon=True)
        t.start()
        self._threads.append(t)
        self._streamer.start()
        return self

    def stop(self):
        self._running = False
        self._streamer.stop()
        self._streamer.join(2)
        for t in self._threads:
            t.join(2)
        for s in list(self.sessions.values()):
            s.close("fin")
        for s in list(self.sessions.values()):
            s._reader.join(2)
        if self._listener is not None:
            self._listener.close()
            self._listener = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._port

    @property
    def address(self):
        return (self.host, self._port)

    def _listen(self, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.rcvbuf:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
        if self.sndbuf:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.sndbuf)
        s.bind((self.host, port))
        s.listen(64)
        s.settimeout(0.1)
        return s

    def _accept_loop(self):
        while self._running:
            want = self._accepting
            if not want and self._listener is not None:
                self._listener.close()
                self._listener = None
            elif want and self._listener is None:
                self._listener = self._listen(self._port)
            with self._applied:
                self._listening = want
                self._applied.notify_all()
            if not want:
                time.sleep(0.05)
                continue
            try:
                conn, _ = self._listener.accept()
            except (socket.timeout, OSError):
                continue
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.rcvbuf:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
            if self.sndbuf:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.sndbuf)
            with self.lock:
                sid = self._next_session
                self._next_session += 1
                s = Session(self, conn, sid, self.handshake)
                self.sessions[sid] = s
            s.start()

    def refuse(self, on=True):
        """While on, the port is closed and connection attempts are refused;
        off listens again on the same port."""
        self._accepting = not on
        with self._applied:
            self._applied.wait_for(lambda: self._listening == (not on), 5)

    def set_handshake(self, **kw):
        """Hello and answer for the sessions accepted from now on: kind,
        revision, version, hello (full text instead of the built line),
        reply ("ok", "error" with code and text, "type" with type, "raw" with
        the bytes in data, "silence", "fin", "rst"), delay before the reply in
        seconds, on_accept ("hello", "fin", "rst")."""
        with self.lock:
            for k, v in kw.items():
                if k not in self.handshake:
                    raise ValueError("unknown handshake setting '%s'" % k)
                self.handshake[k] = v
            if "revision" in kw:
                self.store.get("/qv/about/revision").value = int(kw["revision"])

    def reset(self):
        """Back to the state after construction: default nodes and devices,
        no faults, default handshake; sessions stay open but lose their
        subscriptions and logs are kept."""
        with self.lock:
            self._build()
            for s in self.sessions.values():
                s.subscriptions.clear()
                s.transaction = None

    # Sessions.

    def session_opened(self, session):
        with self.lock:
            self._open_count += 1
            self._opened.notify_all()

    def session_closed(self, session):
        with self.lock:
            session.subscriptions.clear()
            self._opened.notify_all()

    def session(self, sid=None):
        """A session by id; None: the newest one."""
        with self.lock:
            if sid is None:
                if not self.sessions:
                    raise KeyError("no session yet")
                return self.sessions[max(self.sessions)]
            return self.sessions[int(sid)]

    def session_list(self):
        with self.lock:
            return [s.info() for s in self.sessions.values()]

    def wait_session(self, count=None, timeout=5.0):
        """Waits until `count` sessions (default: one) have sent their
        protocol line; returns the newest such session's id."""
        need = count or 1
        deadline = time.monotonic() + timeout
        with self.lock:
            while self._open_count < need:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no session within %.1f s" % timeout)
                self._opened.wait(left)
            return max(s.id for s in self.sessions.values() if s.state != "hello")

    def wait_closed(self, sid=None, timeout=5.0):
        s = self.session(sid)
        deadline = time.monotonic() + timeout
        with self.lock:
            while s.state != "closed":
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("session %d still open" % s.id)
                self._opened.wait(left)
        return s.id

    def received(self, sid=None, since=0, msg_type=None, path=None):
        return self.session(sid).rx.since(since, msg_type, path)

    def sent(self, sid=None, since=0, msg_type=None, path=None):
        return self.session(sid).tx.since(since, msg_type, path)

    def wait_block(self, msg_type=None, sid=None, path=None, since=0, timeout=5.0, sent=False):
        """The first received (or sent) block from entry `since` on with
        that type and path; raises TimeoutError when none comes."""
        book = self.session(sid).tx if sent else self.session(sid).rx
        e = book.wait(msg_type, path, since, timeout)
        if e is None:
            raise TimeoutError("no block of type %s within %.1f s" % (msg_type, timeout))
        return e

    def raw_send(self, data, sid=None, pieces=None, piece_size=None, pause=0.0):
        self.session(sid).send_raw(data, pieces, piece_size, pause)

    def send_block(self, msg_type, sid=None, tag=0, payload=b"", path=None, length=None):
        self.session(sid).send([encode_block(msg_type, tag, payload, path, length)])

    def send_record(self, path, value_type, data=b"", sid=None, count=1, tag=0):
        self.session(sid).send([encode_block(Msg.DATA, tag, data_record_payload(value_type, count, path, data))])

    def close_session(self, sid=None, how="fin", after_pending=False):
        self.session(sid).close(how, after_pending)

    def stop_reading(self, sid=None, duration=None):
        self.session(sid).stop_reading(duration)

    def resume_reading(self, sid=None):
        self.session(sid).resume_reading()

    # Request handling.

    def handle(self, session, block):
        try:
            fields = decode_request(block)
            bad = None
        except ProtocolError as e:
            fields, bad = {"malformed": str(e)}, e
        session.rx.add({"type": block.type, "tag": block.tag, "length": block.length, "path": block.path,
                        "fields": fields, "raw": block.raw})
        if bad is not None:
            if block.tag:
                session.send([error_block(block.tag, Status.GENERAL, "Malformed request: %s." % bad)])
            return
        rule = self._fault(block.type, fields.get("path", fields.get("serial")), session.id)
        if rule is not None and rule.action in REPLACING:
            self._replace(session, block, rule)
            return
        try:
            outcome = self.handler.handle(session, block, fields, rule)
        except Exception as e:  # a fault of the simulator: answer it rather than drop the session
            session.rx.add({"type": None, "tag": block.tag, "length": None, "path": None,
                            "fields": {"internal_error": "%s: %s" % (type(e).__name__, e)}, "raw": None})
            if block.tag:
                session.send([error_block(block.tag, Status.SERVER_FAILED, "Simulator fault: %s." % e)])
            return
        self._deliver(session, block, outcome, rule)

    def _fault(self, msg_type, path, sid):
        with self.lock:
            for r in self.faults:
                if r.hits(msg_type, path, sid):
                    return r
        return None

    def _replace(self, session, block, rule):
        p = rule.params
        a = rule.action
        tag = block.tag
        if a == "error" and block.type in ASYNC_REQUESTS:
            # Requests without a reply block learn of a failure from the
            # result code of their asynchronous reply.
            f = decode_request(block)
            cmd = int(p.get("command", ASYNC_REQUESTS[block.type]))
            out = [self.handler.async_reply(f["path"], cmd, int(p.get("code", Status.GENERAL)),
                                            int(p.get("caller_tag", f["caller_tag"])))]
        elif a == "error":
            out = [error_block(tag, int(p.get("code", Status.GENERAL)), p.get("text"))]
        elif a == "drop":
            if p.get("process"):
                for fn in self.handler.handle(session, block, decode_request(block)).after:
                    fn()
            return
        elif a == "reply_type":
            payload = p.get("payload", b"")
            out = [encode_block(int(p["type"]), tag, payload) if payload else bare_block(int(p["type"]), tag)]
        elif a == "blocks":
            out = [encode_block(int(b["type"]), tag if b.get("tag") is None else int(b["tag"]),
                                b.get("payload", b""), b.get("path"), b.get("length")) for b in p["blocks"]]
        elif a == "raw":
            session.send_raw(p["data"], p.get("pieces"), p.get("piece_size"), p.get("pause", 0.0))
            return
        else:
            session.close(p.get("how", "fin"))
            return
        delay = p.get("delay", 0.0)
        if delay:
            session.later(delay, out, tag)
        else:
            session.send(out)

    def _deliver(self, session, block, outcome, rule):
        blocks = outcome.blocks
        a = rule.action if rule is not None else None
        p = rule.params if rule is not None else {}
        if a in ("short", "bad_length") and blocks:
            i = int(p.get("block", 0))
            raw = blocks[i]
            t, _, length, tag, _ = HEADER.unpack_from(raw)
            if a == "short":
                n = int(p["length"])
                raw = HEADER.pack(t, 0, HEADER_SIZE + n, tag, 0) + raw[HEADER_SIZE:HEADER_SIZE + n]
            else:
                raw = HEADER.pack(t, 0, int(p["length"]), tag, 0) + raw[HEADER_SIZE:]
            blocks = blocks[:i] + [raw] + blocks[i + 1:]
        if a == "delay":
            session.later(float(p.get("delay", 0.0)), blocks, block.tag)
        else:
            session.send(blocks)
        for fn in outcome.after:
            fn()
        if a == "stall":
            session.stop_reading(p.get("duration"))
        elif a == "close_after":
            session.close(p.get("how", "fin"), after_pending=True)

    def inject(self, action, msg_type=None, path=None, session=None, nth=1, times=1, **params):
        """Adds a fault rule for the requests of msg_type (one or a list; None
        for any) whose path matches `path` (wildcards allowed), in `session`
        (None for any): it fires on the nth match and then `times` times
        (None: always). Returns the rule's id. The actions and their
        parameters are listed in qvsim.faults."""
        r = FaultRule(action, msg_type, path, session, nth, times, **params)
        with self.lock:
            self.faults.append(r)
        return r.id

    def clear_faults(self, rule=None):
        with self.lock:
            self.faults = [] if rule is None else [r for r in self.faults if r.id != rule]

    def fault_list(self):
        with self.lock:
            return [r.describe() for r in self.faults]

    # Nodes.

    def visible(self, node):
        if node.device is None:
            return True
        d = self.devices.get(node.device)
        return d is not None and d.connected

    def add_node(self, path, kind, value=None, stream=None, **props):
        """Adds (or replaces) a node. Streaming kinds get a stream; `stream`
        holds its settings (rate, start_ts, ... or the scope settings)."""
        with self.lock:
            if "device" not in props:
                parts = split_path(path.lower())
                if parts and parts[0] in self.devices:
                    props["device"] = parts[0]
            node = Node(path, kind, value, **props)
            if node.streaming:
                clock = self.devices[node.device].clock if node.device in self.devices else self.clock
                node.stream = make_stream(node, clock, **(stream or {}))
            node.timestamp = self.now(node)
            return self.store.add(node)

    def node(self, path):
        n = self.store.get(path)
        if n is None:
            raise KeyError("no node '%s'" % path)
        return n

    def remove_node(self, path):
        with self.lock:
            return self.store.remove(path)

    def now(self, node):
        d = self.devices.get(node.device)
        return d.clock.now_ticks() if d is not None else self.clock.now_ticks()

    def set_node(self, path, value, notify=True):
        """Changes a node from the server side (as the instrument would) and
        streams the new value to its subscribers."""
        with self.lock:
            n = self.node(path)
            self.apply_set(n, value)
        if notify:
            self.notify([n])
        return n.value

    def get_node(self, path):
        with self.lock:
            return self.node(path).value

    def apply_set(self, node, value, session=None):
        if node.kind == "program" and isinstance(value, (bytes, bytearray)):
            # A program image leaves the free-memory value as it is.
            node.extra["image"] = bytes(value)
        else:
            node.value = node.coerce(value)
            if "quantize" in node.extra:
                node.value = node.extra["quantize"](node.value)
        node.timestamp = self.now(node)
        self._follow(node)
        for hook in self.set_hooks:
            hook(node)
        if session is not None:
            for hook in self.session_set_hooks:
                hook(node, session)

    def before_read(self, node, session):
        for hook in self.read_hooks:
            hook(node, session)

    def subscribed(self, session, nodes):
        for hook in self.subscribe_hooks:
            hook(session, nodes)

    def _follow(self, node):
        """Settings that steer streams or echo into another node."""
        parts = node.parts
        if len(parts) < 2 or node.device is None:
            return
        rest = "/".join(parts[1:])
        if rest == "status/echowrite":
            echo = self.store.get("/%s/status/echoread" % parts[0])
            if echo is not None:
                echo.value = node.value
                echo.timestamp = node.timestamp
                self._pending_notify.append(echo)
            return
        for setting, target, name in STREAM_LINKS:
            m = re.fullmatch(setting.replace("{i}", r"(\d+)"), rest)
            if m:
                t = self.store.get("/%s/%s" % (parts[0], target.replace("{i}", m.group(1))))
                if t is not None and t.stream is not None:
                    v = node.value
                    t.stream.configure(**{name: bool(v) if name == "enabled" else v})

    def notify(self, nodes):
        """Streams the current value of changed nodes to the sessions that
        subscribed them."""
        with self.lock:
            nodes = list(nodes) + self._pending_notify
            self._pending_notify = []
            targets = []
            for n in nodes:
                subs = [s for s in self.sessions.values() if s.state == "open" and n.key in s.subscriptions]
                if subs and not n.streaming:
                    targets.append((self.handler.value_blocks(n, 0, streamed=True), subs))
        for blocks, subs in targets:
            for s in subs:
                s.send(blocks)

    # Devices.

    def add_device(self, serial, connected=True, **opts):
        """Adds an instrument with its node tree. Options: interfaces,
        devtype, options, clockbase, free_program_memory, board_revision,
        the system properties (minfreq, maxfreq, ...), channel counts in
        `counts` (demods, oscs, auxins, ...) and the resonance of demodulator
        0 (None for the plain signal)."""
        with self.lock:
            dev = Device(serial.lower(), connected, **opts)
            dev.clock = DeviceClock(dev.clockbase)
            self.devices[dev.serial] = dev
            for node, stream in device_nodes(dev):
                if node.streaming:
                    node.stream = make_stream(node, dev.clock, **(stream or {}))
                node.timestamp = dev.clock.now_ticks()
                self.store.add(node)
            self._device_lists()
            self.mds.device_added(dev)
            demod, osc = "/%s/demods/0/sample" % dev.serial, "/%s/oscs/0/freq" % dev.serial
            if dev.resonance is not None and self.store.get(demod) is not None and self.store.get(osc) is not None:
                install_swept_response(self, demod, osc, **dev.resonance)
            install_impedance_dut(self, dev)
            return dev

    def _device_lists(self):
        conn = ",".join(s.upper() for s, d in sorted(self.devices.items()) if d.connected)
        vis = ",".join(s.upper() for s in sorted(self.devices))
        self.store.get("/qv/devices/connected").value = conn.encode()
        self.store.get("/qv/devices/visible").value = vis.encode()

    def connect_device(self, serial, interface=""):
        with self.lock:
            d = self.devices.get(serial.lower())
            if d is None:
                raise SetError(Status.DEVICE_NOT_VISIBLE)
            if interface and interface.lower() not in (i.lower() for i in d.interfaces):
                raise SetError(Status.INTERFACE_NOT_SUPPORTED)
            d.connected = True
            self._device_lists()

    def disconnect_device(self, serial):
        with self.lock:
            d = self.devices.get(serial.lower())
            if d is None:
                raise SetError(Status.DEVICE_NOT_FOUND)
            d.connected = False
            prefix = "/" + d.serial + "/"
            for s in self.sessions.values():
                s.subscriptions = {k for k in s.subscriptions if not k.startswith(prefix)}
            self._device_lists()

    # Streams.

    def stream_targets(self):
        with self.lock:
            out = []
            for n in self.store.all():
                if n.stream is None or not self.visible(n):
                    continue
                subs = [s for s in self.sessions.values() if s.state == "open" and n.key in s.subscriptions]
                out.append((n.stream, subs))
            return out

    def stream_config(self, path, **settings):
        """Changes a stream: rate, start_ts, max_record_samples, path_text,
        fields, generator, period, frequency, enabled; scope streams take
        the scope settings (bits, channels, length, frame_words, ...)."""
        n = self.node(path)
        if n.stream is None:
            raise ValueError("'%s' does not stream" % path)
        n.stream.configure(**settings)

    def stream_start(self, path, **settings):
        self.stream_config(path, enabled=True, **settings)

    def stream_stop(self, path):
        self.stream_config(path, enabled=False)

    def gap(self, path, n):
        """Leaves out the next n samples of a stream (sample loss)."""
        self.node(path).stream.gap(int(n))

    def burst(self, path, n):
        """Sends n extra samples of a stream at once."""
        self.node(path).stream.burst(int(n))

    def scope_shot(self, path, sid=None):
        """Sends one scope shot now to the subscribers (or to one session)."""
        n = self.node(path)
        blocks = [parts[0] for parts, _ in n.stream.shot()]
        self._to_listeners(n, blocks, sid)

    def send_vector(self, path, value=None, elem_type=None, sid=None, frame_bytes=None, error=None,
                    status=0, extra_words=0, frames=None):
        """Streams a vector in frames: the node's value or the given one
        (stored in the node), or an error frame (`error` True for length 0,
        or a code for length 4). `frames` (start, stop) sends only that
        slice of the frames, so a test can send the rest later."""
        n = self.node(path)
        if value is not None:
            with self.lock:
                self.apply_set(n, as_vector(value, elem_type))
        ts = n.timestamp
        if error is not None:
            frame_list = [error_frame(ts, None if error is True else int(error))]
        else:
            et, data = n.value
            frame_list = read_frames(data, et, ts, frame_bytes or self.vector_frame_bytes, extra_words, status)
        if frames is not None:
            frame_list = frame_list[slice(*frames)]
        blocks = [encode_block(Msg.DATA, 0, data_record_payload(67, 1, n.path, f)) for f in frame_list]
        self._to_listeners(n, blocks, sid)

    def serve_vector(self, path, frame_bytes=None, total=None, shift=0, frames=None, order=None):
        """How gets of a vector node send its value: in frames of
        `frame_bytes`, declaring `total` bytes instead of the value's length,
        with every offset moved by `shift` bytes, only the frames of the
        slice `frames` (start, stop), or the frames of the indices `order`
        in that order."""
        n = self.node(path)
        if n.kind != "vector":
            raise ValueError("'%s' is not a vector node" % path)
        n.extra["serve"] = dict(frame_bytes=frame_bytes, total=total, shift=shift, frames=frames, order=order)

    def vector_frames(self, node):
        """The frames in which a get sends a vector node's value."""
        serve = node.extra.get("serve", {})
        et, data = node.value
        out = read_frames(data, et, node.timestamp, serve.get("frame_bytes") or self.vector_frame_bytes,
                          total=serve.get("total"), shift=serve.get("shift", 0))
        if serve.get("frames") is not None:
            out = out[slice(*serve["frames"])]
        if serve.get("order") is not None:
            out = [out[i] for i in serve["order"]]
        return out

    def _to_listeners(self, node, blocks, sid):
        with self.lock:
            if sid is not None:
                targets = [self.session(sid)]
            else:
                targets = [s for s in self.sessions.values() if s.state == "open" and node.key in s.subscriptions]
        for s in targets:
            s.send(blocks)

