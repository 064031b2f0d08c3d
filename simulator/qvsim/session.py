"""One client connection: a reader thread (hello exchange, then blocks to the
request handler) and a writer thread that empties an outgoing queue, so
that the server never blocks on a client that reads only while it waits
for a reply."""

import re
import socket
import struct
import threading
import time
from collections import deque

from .protocol import (HEADER, HEADER_SIZE, Msg, BlockReader, ProtocolError, bare_block, error_block,
                       RECORD_HEAD)

POLL = 0.2                 # socket time-out: how often blocked I/O looks at the session's flags
MAX_LINE = 65536
PROTO_LINE = re.compile(r"proto bin(?: (?P<legacy0>0)| v4 r(?P<v4>\d+)| r(?P<r>\d+))?\r?")


def describe_block(raw):
    """Header fields of an outgoing block, and the record head of a data
    record, for the sent log."""
    if len(raw) < HEADER_SIZE:
        return {"type": None, "tag": None, "length": None, "path": None, "fields": {}}
    t, _, length, tag, _ = HEADER.unpack_from(raw)
    fields = {}
    path = None
    if t == Msg.DATA and len(raw) >= HEADER_SIZE + RECORD_HEAD.size:
        vt, count, n = RECORD_HEAD.unpack_from(raw, HEADER_SIZE)
        start = HEADER_SIZE + RECORD_HEAD.size
        path = bytes(raw[start:start + n]).decode("utf-8", "replace")
        fields = {"value_type": vt, "count": count}
    elif t == Msg.ERROR and len(raw) >= HEADER_SIZE + 2:
        fields = {"code": struct.unpack_from("<H", raw, HEADER_SIZE)[0]}
    return {"type": t, "tag": tag, "length": length, "path": path, "fields": fields}


class LogBook:
    """Entries of one direction of a session, numbered from 0; keeps the
    last `limit` entries and wakes waiters on every addition."""

    def __init__(self, limit, t0):
        self._entries = deque(maxlen=limit)
        self._cond = threading.Condition()
        self._next = 0
        self._t0 = t0

    def add(self, entry):
        with self._cond:
            entry["seq"] = self._next
            entry["time"] = time.monotonic() - self._t0
            self._next += 1
            self._entries.append(entry)
            self._cond.notify_all()

    def since(self, seq=0, msg_type=None, path=None):
        with self._cond:
            return [e for e in self._entries if e["seq"] >= seq and _fits(e, msg_type, path)]

    def wait(self, msg_type=None, path=None, since=0, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self._entries:
                    if e["seq"] >= since and _fits(e, msg_type, path):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    @property
    def count(self):
        return self._next


def _fits(entry, msg_type, path):
    if msg_type is not None and entry.get("type") != msg_type:
        return False
    if path is not None and (entry.get("path") or "").lower() != path.lower():
        return False
    return True


class Session:
    def __init__(self, sim, sock, sid, handshake):
        self.sim = sim
        self.sock = sock
        self.id = sid
        self.peer = sock.getpeername()
        self.handshake = dict(handshake)
        self.state = "hello"
        self.api_level = None
        self.client_line = None
        self.subscriptions = set()
        self.transaction = None
        self.vector_writes = {}
        self.delayed = {}
        self.dropped_samples = 0
        self.rx = LogBook(sim.log_limit, sim.t0)
        self.tx = LogBook(sim.log_limit, sim.t0)
        self._queue = deque()
        self._qcond = threading.Condition()
        self.backlog = 0
        self._reading = threading.Event()
        self._reading.set()
        self._closed = threading.Event()
        self._close_lock = threading.Lock()
        self.close_how = None
        sock.settimeout(POLL)
        self._writer = threading.Thread(target=self._write_loop, name="qvsim-tx-%d" % sid, daemon=True)
        self._reader = threading.Thread(target=self._read_loop, name="qvsim-rx-%d" % sid, daemon=True)

    def start(self):
        self._writer.start()
        self._reader.start()

    @property
    def closed(self):
        return self._closed.is_set()

    def info(self):
        return {"id": self.id, "peer_port": self.peer[1], "state": self.state, "api_level": self.api_level,
                "client_line": self.client_line, "subscriptions": sorted(self.subscriptions),
                "in_transaction": self.transaction is not None, "backlog": self.backlog,
                "dropped_samples": self.dropped_samples, "received": self.rx.count, "sent": self.tx.count,
                "reading": self._reading.is_set(), "close": self.close_how}

    # Outgoing queue.

    def _put(self, items):
        with self._qcond:
            if self._closed.is_set():
                return
            for it in items:
                if it[0] == "data":
                    self.backlog += sum(len(p) for p in it[1])
                self._queue.append(it)
            self._qcond.notify()

    def send(self, blocks):
        """Queues blocks (bytes each) for sending, in order."""
        self._put([("data", [b], describe_block(b), False) for b in blocks])

    def send_stream(self, parts, count):
        """Queues a streamed record, given as buffers that together form the
        block, unless the client has fallen too far behind: then the samples
        are lost for this session, as on a server whose client does not keep
        up."""
        if self.backlog > self.sim.backlog_limit:
            self.dropped_samples += count
            return
        entry = describe_block(bytes(parts[0]))
        entry["fields"]["stream"] = True
        self._put([("data", parts, entry, False, self.sim.log_stream_bytes)])

    def send_raw(self, data, pieces=None, piece_size=None, pause=0.0):
        """Writes data in the given pieces, each with a send call of its own
        and `pause` seconds between them; bytes left over go as one more
        piece."""
        data = bytes(data)
        sizes = list(pieces or [])
        if piece_size:
            sizes += [piece_size] * ((len(data) - sum(sizes) + piece_size - 1) // piece_size)
        parts, pos = [], 0
        for n in sizes:
            if pos >= len(data):
                break
            parts.append(data[pos:pos + n])
            pos += n
        if pos < len(data):
            parts.append(data[pos:])
        entry = {"type": None, "tag": None, "length": len(data), "path": None,
                 "fields": {"raw_send": True, "pieces": [len(x) for x in parts]}, "raw": data}
        items = []
        for i, p in enumerate(parts):
            if i and pause:
                items.append(("pause", pause))
            items.append(("data", [p], entry if i == 0 else None, True))
        self._put(items)

    def close(self, how="fin", after_pending=False):
        """Closes with a FIN or a RST, now or after what is queued."""
        if how not in ("fin", "rst"):
            raise ValueError("close is 'fin' or 'rst'")
        if after_pending:
            self._put([("close", how)])
        else:
            self._close_now(how)

    def stop_reading(self, duration=None):
        """Stops taking bytes from the socket, so that the client's sends
        stall once the buffers are full; resumes after `duration` seconds
        when given."""
        self._reading.clear()
        if duration is not None:
            t = threading.Timer(duration, self._reading.set)
            t.daemon = True
            t.start()

    def resume_reading(self):
        self._reading.set()

    def later(self, delay, blocks, tag=None):
        """Queues blocks after a delay; a delayed answer can be cancelled by
        its tag."""
        def fire():
            self.delayed.pop(tag, None)
            self.send(blocks)
        t = threading.Timer(delay, fire)
        t.daemon = True
        if tag is not None:
            self.delayed[tag] = t
        t.start()

    def cancel_delayed(self, tag):
        t = self.delayed.pop(tag, None)
        if t is not None:
            t.cancel()
        return t is not None

    def _close_now(self, how):
        with self._close_lock:
            if self._closed.is_set():
                return
            self.close_how = how
            self._closed.set()
            try:
                if how == "rst":
                    # Linger 0: close() resets instead of ending the stream.
                    self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.sock.shutdown(socket.SHUT_RD)
                else:
                    self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        with self._qcond:
            self._qcond.notify_all()
        self._reading.set()

    # Writer thread.

    def _write_loop(self):
        try:
            while True:
                with self._qcond:
                    while not self._queue and not self._closed.is_set():
                        self._qcond.wait()
                    if self._closed.is_set():
                        return
                    batch = [self._queue.popleft()]
                    if batch[0][0] == "data" and not batch[0][3]:
                        size = sum(len(p) for p in batch[0][1])
                        while (self._queue and self._queue[0][0] == "data" and not self._queue[0][3]
                               and size < (4 << 20)):
                            it = self._queue.popleft()
                            size += sum(len(p) for p in it[1])
                            batch.append(it)
                kind = batch[0][0]
                if kind == "pause":
                    self._closed.wait(batch[0][1])
                elif kind == "close":
                    self._close_now(batch[0][1])
                    return
                else:
                    # Logged before the write, so that whatever a client has
                    # received is already in the log.
                    for it in batch:
                        entry = it[2]
                        if entry is None:
                            continue
                        if "raw" not in entry:
                            keep = it[4] if len(it) > 4 else True
                            entry["raw"] = b"".join(bytes(p) for p in it[1]) if keep else None
                        self.tx.add(entry)
                    parts = [p for it in batch for p in it[1]]
                    self._send_all(parts)
                    with self._qcond:
                        self.backlog -= sum(len(p) for p in parts)
        except OSError:
            self._close_now(self.close_how or "fin")

    def _send_all(self, parts):
        """Writes the buffers with gathering sends, without joining them."""
        views = [memoryview(p).cast("B") for p in parts if len(p)]
        i = 0
        while i < len(views):
            if self._closed.is_set():
                raise OSError("session closed")
            try:
                n = self.sock.sendmsg(views[i:i + 512])
            except socket.timeout:
                continue
            while n:
                if n >= len(views[i]):
                    n -= len(views[i])
                    i += 1
                else:
                    views[i] = views[i][n:]
                    n = 0

    # Reader thread.

    def _read_loop(self):
        try:
            leftover = self._hello()
            if leftover is None:
                return
            reader = BlockReader()
            data = leftover
            while True:
                if data:
                    for block in reader.feed(data):
                        self.sim.handle(self, block)
                data = self._recv()
                if data is None:
                    return
        except ProtocolError as e:
            self.rx.add({"type": None, "tag": None, "length": None, "path": None,
                         "fields": {"protocol_error": str(e)}, "raw": None})
            self._close_now("fin")
        except OSError:
            pass
        finally:
            self._finish()

    def _recv(self):
        """Next bytes from the client; None once the connection has ended."""
        while True:
            if self._closed.is_set():
                return None
            if not self._reading.is_set():
                self._reading.wait(POLL)
                continue
            try:
                data = self.sock.recv(1 << 20)
            except socket.timeout:
                continue
            if not data:
                return None
            return data

    def _hello(self):
        hs = self.handshake
        if hs["on_accept"] in ("fin", "rst"):
            self._close_now(hs["on_accept"])
            return None
        hello = hs["hello"]
        if hello is None:
            hello = "%s V%s revision %d\n" % (hs["kind"], hs["version"], hs["revision"])
        if hello:
            raw = hello.encode()
            self._put([("data", [raw], {"type": None, "tag": None, "length": len(raw), "path": None,
                                        "fields": {"hello": hello}}, True)])
        buf = bytearray()
        while b"\n" not in buf:
            data = self._recv()
            if data is None:
                return None
            buf += data
            if len(buf) > MAX_LINE and b"\n" not in buf:
                self._close_now("fin")
                return None
        line, _, rest = bytes(buf).partition(b"\n")
        text = line.decode("utf-8", "replace")
        self.client_line = text
        self.rx.add({"type": None, "tag": None, "length": len(line) + 1, "path": None,
                     "fields": {"line": text}, "raw": line + b"\n"})
        m = PROTO_LINE.fullmatch(text)
        if m is None:
            self.send([error_block(0, 0x8000, "Unknown protocol line.")])
            self.close("fin", after_pending=True)
            return None
        self.api_level = 0 if m.group("legacy0") else (4 if m.group("v4") else 1)
        if hs["delay"]:
            self._closed.wait(hs["delay"])
        reply = hs["reply"]
        if reply in ("fin", "rst"):
            self._close_now(reply)
            return None
        # The answer is queued before the session counts as open, so that a
        # test that waits for the session cannot send anything ahead of it.
        if reply == "ok":
            self.send([bare_block(Msg.OK, 0)])
        elif reply == "error":
            self.send([error_block(0, hs["code"], hs["text"])])
        elif reply == "type":
            self.send([bare_block(hs["type"], 0)])
        elif reply == "raw":
            self.send_raw(hs["data"])
        elif reply != "silence":
            raise ValueError("unknown handshake reply '%s'" % reply)
        self.state = "open"
        self.sim.session_opened(self)
        return rest

    def _finish(self):
        # What is queued still goes out (an error answer, say) before the close.
        self.close(self.close_how or "fin", after_pending=True)
        self._writer.join(5)
        self._close_now(self.close_how or "fin")
        for t in list(self.delayed.values()):
            t.cancel()
        try:
            self.sock.close()
        except OSError:
            pass
        self.state = "closed"
        self.sim.session_closed(self)
