"""Answers to the client's requests: decoding of each request type and the
blocks the server sends back."""

from .nodes import Pattern, split_path, split_path_list
from .protocol import (Msg, VT, Status, AsyncCommand, PayloadReader, ProtocolError, U16, U32, I64, F64,
                       bare_block, encode_block, error_block, data_block)
from .records import double_item, integer_item, complex_item, bytes_item, async_reply_item
from .scope import assembled_record
from .vectors import VectorBlock, VectorWrite, VectorWriteError

PATH_ONLY = {Msg.GET, Msg.GET_AS_POLL_DATA, Msg.SUBSCRIBE, Msg.UNSUBSCRIBE}
PATH_FLAGS = {Msg.LIST_NODES, Msg.LIST_NODES_JSON, Msg.GET_NODES}
PATH_TAG = {Msg.SUBSCRIBE_ASYNC, Msg.UNSUBSCRIBE_ASYNC, Msg.GET_AS_POLL_DATA_ASYNC}
SET_INTEGER = {Msg.SET_INTEGER, Msg.SYNC_SET_INTEGER}
SET_DOUBLE = {Msg.SET_DOUBLE, Msg.SYNC_SET_DOUBLE}
SET_BYTES = {Msg.SET_BYTES, Msg.SYNC_SET_BYTES}
SET_COMPLEX = {Msg.SET_COMPLEX, Msg.SYNC_SET_COMPLEX}
SETS = SET_INTEGER | SET_DOUBLE | SET_BYTES | SET_COMPLEX
# Requests that only the data server knows; the legacy server refuses them.
DATA_SERVER_ONLY = {Msg.SYNC, Msg.SUBSCRIBE_ASYNC, Msg.UNSUBSCRIBE_ASYNC, Msg.GET_AS_POLL_DATA_ASYNC,
                    Msg.LIST_NODES_JSON, Msg.GET_NODES, Msg.GET_NODES_CANCEL, Msg.TRANSACTION}


def decode_request(block):
    """The fields of a request, as a dict; a payload too short for them
    raises ProtocolError."""
    t = block.type
    r = PayloadReader(block.payload)
    f = {}
    if block.path is not None:
        f["path"] = block.path
    if t in PATH_FLAGS:
        f["flags"] = r.u32()
    elif t in PATH_TAG:
        f["caller_tag"] = r.u32()
    elif t in SET_INTEGER:
        f["value"] = r.i64()
    elif t in SET_DOUBLE:
        f["value"] = r.f64()
    elif t in SET_COMPLEX:
        f["value"] = complex(r.f64(), r.f64())
    elif t in SET_BYTES:
        n = r.u32()
        f["value"] = r.raw(n)
    elif t == Msg.SET_VECTOR:
        try:
            vb = VectorBlock(block.payload)
            f.update(total=vb.total, offset=vb.offset, count=vb.count, elem_type=vb.elem_type)
        except VectorWriteError:
            f["short"] = True
    elif t == Msg.CONNECT_DEVICE:
        f.update(serial=r.string(), interface=r.string(), parameters=r.string())
    elif t == Msg.DISCONNECT_DEVICE:
        f["serial"] = r.string()
    elif t == Msg.TRANSACTION:
        f["action"] = r.u8()
    elif t == Msg.GET_NODES_CANCEL:
        f["marker"] = r.u32()
        f["cancel_tag"] = r.u16()
    if t in PATH_ONLY | PATH_FLAGS | PATH_TAG | SETS and "path" not in f:
        raise ProtocolError("request of type %d without a path" % t)
    return f


class SetError(Exception):
    def __init__(self, code, text=None):
        super().__init__(text or "")
        self.code = code
        self.text = text


class Outcome:
    """What a request produces: blocks to send in order, and actions to run
    once they are queued (notifications of changed nodes)."""

    def __init__(self, blocks=None, after=None):
        self.blocks = blocks or []
        self.after = after or []


class RequestHandler:
    def __init__(self, sim):
        self.sim = sim
        self.table = {
            Msg.LIST_NODES: self.list_nodes,
            Msg.LIST_NODES_JSON: self.list_nodes_json,
            Msg.GET: self.get,
            Msg.GET_AS_POLL_DATA: self.get_as_poll_data,
            Msg.GET_AS_POLL_DATA_ASYNC: self.get_as_poll_data_async,
            Msg.SUBSCRIBE: self.subscribe,
            Msg.UNSUBSCRIBE: self.subscribe,
            Msg.SUBSCRIBE_ASYNC: self.subscribe_async,
            Msg.UNSUBSCRIBE_ASYNC: self.subscribe_async,
            Msg.UPDATE: lambda s, b, f, r: Outcome([bare_block(Msg.UPDATE_REPLY, b.tag)]),
            Msg.SYNC: self.sync,
            Msg.CONNECT_DEVICE: self.connect_device,
            Msg.DISCONNECT_DEVICE: self.disconnect_device,
            Msg.SET_VECTOR: self.set_vector,
            Msg.GET_NODES: self.get_nodes,
            Msg.GET_NODES_CANCEL: self.cancel,
            Msg.TRANSACTION: self.transaction,
        }
        for t in SETS:
            self.table[t] = self.set

    def handle(self, session, block, fields, rule=None):
        fn = self.table.get(block.type)
        if fn is None or (session.handshake["kind"] == "qvServer" and block.type in DATA_SERVER_ONLY):
            return Outcome([error_block(block.tag, Status.NOT_SUPPORTED,
                                        "Unknown message type %d." % block.type)] if block.tag else [])
        return fn(session, block, fields, rule)

    def sync(self, session, b, f, rule):
        """Every sample streamed before the reply was made before the
        request: the reply waits for a streamer tick in progress."""
        with self.sim.stream_lock:
            pass
        return Outcome([bare_block(Msg.SYNC_REPLY, b.tag)])

    # Node values as data records.

    def value_blocks(self, node, tag, streamed=False):
        """The data records of a node's current value: one record, several
        vector frames, or a scope record (frames when streamed)."""
        k = node.kind
        ts = node.timestamp
        if k == "double":
            vt, item = double_item(node.value, ts, node.timestamped)
        elif k in ("integer", "program"):
            vt, item = integer_item(node.value, ts, node.timestamped)
        elif k == "complex":
            vt, item = complex_item(node.value, ts)
        elif k == "string":
            vt, item = bytes_item(node.value, ts, node.timestamped)
        elif k == "vector":
            return [data_block(VT.VECTOR_DATA, 1, node.path, fr, tag) for fr in self.sim.vector_frames(node)]
        elif k == "scope":
            st = node.stream
            if streamed:
                return [encode_block(Msg.DATA, tag, parts[0][12:]) for parts, _ in st.shot()]
            if node.value is None:
                st.shot()
            return [data_block(VT.SCOPE_WAVE, 1, node.path, assembled_record(node.value), tag)]
        else:
            sample = node.stream.one_sample()
            vt, item = node.stream.value_type, sample.tobytes()
        return [data_block(vt, 1, node.path, item, tag)]

    def visible_match(self, pattern):
        return self.sim.store.match(pattern, self.sim.visible)

    # Listing.

    def list_nodes(self, session, b, f, rule):
        with self.sim.lock:
            paths = self.sim.store.listing(f["path"], f["flags"], self.sim.visible, session.subscriptions)
        text = "".join(p + "\n" for p in paths).encode() + b"\0"
        return Outcome([encode_block(Msg.LIST_NODES_REPLY, b.tag, text)])

    def list_nodes_json(self, session, b, f, rule):
        with self.sim.lock:
            text = self.sim.store.describe(f["path"], f["flags"], self.sim.visible, session.subscriptions)
        return Outcome([encode_block(Msg.LIST_NODES_JSON_REPLY, b.tag, text.encode() + b"\0")])

    # Gets.

    def get(self, session, b, f, rule):
        with self.sim.lock:
            nodes = self.visible_match(f["path"])
            out = [encode_block(Msg.GET_REPLY, b.tag, U32.pack(len(nodes)))]
            for n in nodes:
                self.sim.before_read(n, session)
                out += self.value_blocks(n, b.tag)
        return Outcome(out)

    def get_as_poll_data(self, session, b, f, rule):
        with self.sim.lock:
            nodes = self.visible_match(f["path"])
            out = [encode_block(Msg.GET_REPLY, b.tag, U32.pack(len(nodes)))]
            for n in nodes:
                out += self.value_blocks(n, 0, streamed=True)
        return Outcome(out)

    def get_as_poll_data_async(self, session, b, f, rule):
        with self.sim.lock:
            nodes = self.visible_match(f["path"])
            out = []
            for n in nodes:
                out += self.value_blocks(n, 0, streamed=True)
            result = 0 if nodes else Status.NOT_FOUND
            out.append(self.async_reply(f["path"], AsyncCommand.GET_AS_EVENT, result, f["caller_tag"]))
        return Outcome(out)

    def async_reply(self, path, command, result, caller_tag):
        ts = self.sim.clock.now_ticks()
        return data_block(VT.ASYNC_REPLY, 1, path, async_reply_item(ts, command, result, caller_tag))

    def get_nodes(self, session, b, f, rule):
        failing = None
        if rule is not None and rule.action == "node_error":
            pat = Pattern(rule.params.get("node", "*"))
            failing = (lambda n: pat.matches(split_path(n.key)), rule.params.get("code", Status.GENERAL))
        with self.sim.lock:
            nodes = []
            for p in split_path_list(f["path"]) or [""]:
                for n in self.sim.store.select(p, f["flags"], self.sim.visible, session.subscriptions):
                    if n not in nodes:
                        nodes.append(n)
            out = [encode_block(Msg.GET_NODES_REPLY, b.tag, U32.pack(len(nodes)))]
            for n in nodes:
                if failing and failing[0](n):
                    p = n.path.encode()
                    out.append(encode_block(Msg.ERROR, b.tag, U16.pack(failing[1]) + U16.pack(len(p)) + p))
                else:
                    out += self.value_blocks(n, b.tag)
        out.append(bare_block(Msg.GET_NODES_END, b.tag))
        return Outcome(out)

    def cancel(self, session, b, f, rule):
        session.cancel_delayed(f["cancel_tag"])
        return Outcome()

    # Subscriptions.

    def _subscribe(self, session, path, on):
        """The result code and the nodes subscribed (or unsubscribed)."""
        with self.sim.lock:
            nodes = self.visible_match(path)
            if on and not nodes:
                return Status.NOT_FOUND, []
            for n in nodes:
                if on:
                    session.subscriptions.add(n.key)
                else:
                    session.subscriptions.discard(n.key)
        return 0, nodes

    def _subscribed(self, session, nodes, on):
        """After the reply: the nodes that stream once subscribed."""
        return [lambda: self.sim.subscribed(session, nodes)] if on else []

    def subscribe(self, session, b, f, rule):
        on = b.type == Msg.SUBSCRIBE
        code, nodes = self._subscribe(session, f["path"], on)
        if code:
            return Outcome([error_block(b.tag, code)])
        return Outcome([bare_block(Msg.SUBSCRIBE_REPLY if on else Msg.UNSUBSCRIBE_REPLY, b.tag)],
                       self._subscribed(session, nodes, on))

    def subscribe_async(self, session, b, f, rule):
        on = b.type == Msg.SUBSCRIBE_ASYNC
        code, nodes = self._subscribe(session, f["path"], on)
        cmd = AsyncCommand.SUBSCRIBE if on else AsyncCommand.UNSUBSCRIBE
        return Outcome([self.async_reply(f["path"], cmd, code, f["caller_tag"])], self._subscribed(session, nodes, on))

    # Sets.

    def _set_kind(self, t):
        if t in SET_INTEGER:
            return "integer"
        if t in SET_DOUBLE:
            return "double"
        if t in SET_COMPLEX:
            return "complex"
        return "bytes"

    def _check(self, node, kind, value):
        """Refuses a set that the node does not take."""
        if node.readonly:
            raise SetError(Status.READ_ONLY)
        k = node.kind
        ok = {"integer": ("double", "integer"), "double": ("double", "integer"),
              "complex": ("complex",), "bytes": ("string", "program", "vector")}[kind]
        if k not in ok:
            if k == "program":
                raise SetError(Status.READ_ONLY)
            raise SetError(Status.NOT_SUPPORTED)
        if kind == "bytes" and k == "vector" and node.elem_type not in (None, 0, 6):
            raise SetError(Status.VECTOR_TYPE_MISMATCH)

    def set(self, session, b, f, rule):
        kind = self._set_kind(b.type)
        value = f["value"]
        with self.sim.lock:
            nodes = self.visible_match(f["path"])
            try:
                for n in nodes:
                    self._check(n, kind, value)
            except SetError as e:
                return Outcome([error_block(b.tag, e.code, e.text)])
            if session.transaction is not None and b.type in (Msg.SET_INTEGER, Msg.SET_DOUBLE, Msg.SET_BYTES,
                                                                Msg.SET_COMPLEX):
                session.transaction.append((b.tag, [(n, kind, value) for n in nodes]))
                return Outcome()
            out = [encode_block(Msg.SET_REPLY, b.tag, U32.pack(len(nodes)))]
            changed = []
            for n in nodes:
                self.sim.apply_set(n, self._stored(n, kind, value), session)
                changed.append(n)
                out.append(self.set_record(n, kind, value, b.tag))
        return Outcome(out, [lambda: self.sim.notify(changed)])

    @staticmethod
    def _stored(node, kind, value):
        if kind == "bytes" and node.kind == "vector":
            return (node.elem_type or 0, value)
        return value

    def set_record(self, node, kind, value, tag):
        """The record that confirms a set: the value as stored (untimed
        double, integer, or the complex value), or the byte count."""
        if kind == "bytes":
            return data_block(VT.INTEGER, 1, node.path, I64.pack(len(value)), tag)
        if node.kind == "complex":
            vt, item = complex_item(node.value, node.timestamp)
        elif node.kind == "double":
            vt, item = VT.DOUBLE, F64.pack(node.value)
        else:
            vt, item = VT.INTEGER, I64.pack(node.value)
        return data_block(vt, 1, node.path, item, tag)

    # Vector writes.

    def set_vector(self, session, b, f, rule):
        in_tx = session.transaction is not None
        try:
            with self.sim.lock:
                node = self.sim.store.get(f["path"])
                if node is None or not self.sim.visible(node):
                    raise VectorWriteError(Status.NOT_FOUND, "no such node")
                if node.kind != "vector":
                    raise VectorWriteError(Status.NOT_SUPPORTED, "not a vector node")
                if node.readonly:
                    raise VectorWriteError(Status.READ_ONLY, "read-only node")
                vb = VectorBlock(b.payload)
                if node.elem_type is not None and vb.elem_type != node.elem_type:
                    raise VectorWriteError(Status.VECTOR_TYPE_MISMATCH, "element type of the node differs")
                w = session.vector_writes.get(b.tag)
                if w is None or w.path != node.key or vb.offset == 0:
                    w = session.vector_writes[b.tag] = VectorWrite(node.key)
                done = w.add(vb)
        except VectorWriteError as e:
            session.vector_writes.setdefault(b.tag, VectorWrite(f["path"].lower())).failed = e.code
            return Outcome([error_block(b.tag, e.code)])
        after = []
        if done:
            del session.vector_writes[b.tag]
            if in_tx:
                session.transaction.append((b.tag, [(node, "vector", w.value())]))
            else:
                with self.sim.lock:
                    self.sim.apply_set(node, w.value())
                after.append(lambda: self.sim.notify([node]))
        return Outcome([] if in_tx else [bare_block(Msg.SET_VECTOR_REPLY, b.tag)], after)

    # Transactions.

    def transaction(self, session, b, f, rule):
        if f["action"] == 0:
            if session.transaction is None:
                session.transaction = []
            return Outcome()
        ops = session.transaction or []
        session.transaction = None
        out, changed = [], []
        with self.sim.lock:
            for tag, items in ops:
                try:
                    for n, kind, value in items:
                        if self.sim.store.get(n.path) is not n:
                            raise SetError(Status.NOT_FOUND)
                        if kind != "vector":
                            self._check(n, kind, value)
                    for n, kind, value in items:
                        self.sim.apply_set(n, self._stored(n, kind, value), session)
                        changed.append(n)
                except SetError as e:
                    out.append(error_block(tag, e.code, e.text))
        out.append(bare_block(Msg.TRANSACTION_REPLY, b.tag))
        return Outcome(out, [lambda: self.sim.notify(changed)])

    # Devices.

    def connect_device(self, session, b, f, rule):
        try:
            self.sim.connect_device(f["serial"], f["interface"])
        except SetError as e:
            return Outcome([error_block(b.tag, e.code, e.text)])
        return Outcome([bare_block(Msg.CONNECT_DEVICE_REPLY, b.tag)])

    def disconnect_device(self, session, b, f, rule):
        try:
            self.sim.disconnect_device(f["serial"])
        except SetError as e:
            return Outcome([error_block(b.tag, e.code, e.text)])
        return Outcome([bare_block(Msg.DISCONNECT_DEVICE_REPLY, b.tag)])
