"""A bare client of the block protocol for tests and benchmarks: it speaks
blocks and nothing more, so what the server sends can be checked byte by
byte."""

import socket
import time

from .protocol import HEADER, HEADER_SIZE, Msg, U32, encode_block, encode_string, carries_path


class ReceivedBlock:
    __slots__ = ("type", "tag", "length", "body", "raw")

    def __init__(self, raw):
        self.raw = raw
        self.type, _, self.length, self.tag, _ = HEADER.unpack_from(raw)
        self.body = raw[HEADER_SIZE:]

    @property
    def payload(self):
        """The body; for a type that carries a path, what follows the path."""
        if self.length > HEADER_SIZE and carries_path(self.type):
            n = int.from_bytes(self.body[:2], "little")
            return self.body[2 + n:]
        return self.body


class RawClient:
    def __init__(self, port, host="127.0.0.1", timeout=5.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = bytearray()
        self.tag = 0

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def read_line(self):
        while b"\n" not in self.buf:
            self._fill()
        line, _, rest = bytes(self.buf).partition(b"\n")
        self.buf = bytearray(rest)
        return line.decode()

    def handshake(self, line="proto bin v4 r70000"):
        """Reads the hello, answers with the protocol line and returns the
        hello and the server's answer block."""
        hello = self.read_line()
        self.sock.sendall(line.encode() + b"\n")
        return hello, self.recv()

    def _fill(self, size=1 << 20):
        data = self.sock.recv(size)
        if not data:
            raise ConnectionError("connection closed by the server")
        self.buf += data

    def recv(self):
        while len(self.buf) < HEADER_SIZE:
            self._fill()
        length = HEADER.unpack_from(self.buf)[2]
        while len(self.buf) < length:
            self._fill()
        raw = bytes(self.buf[:length])
        del self.buf[:length]
        return ReceivedBlock(raw)

    def recv_until(self, pred, timeout=5.0):
        """Blocks up to and including the first one for which pred holds."""
        deadline = time.monotonic() + timeout
        out = []
        while time.monotonic() < deadline:
            b = self.recv()
            out.append(b)
            if pred(b):
                return out
        raise TimeoutError("no matching block")

    def next_tag(self):
        self.tag = self.tag % 65535 + 1
        return self.tag

    def send(self, msg_type, payload=b"", tag=None):
        """Sends one block; the payload already holds the path for types that
        carry one. Returns the tag used."""
        tag = self.next_tag() if tag is None else tag
        self.sock.sendall(encode_block(msg_type, tag, payload))
        return tag

    def request(self, msg_type, path=None, extra=b"", tag=None):
        payload = (encode_string(path) if path is not None else b"") + extra
        return self.send(msg_type, payload, tag)

    def replies(self, tag, count=1, timeout=5.0):
        """The next `count` blocks with this tag; other blocks are skipped."""
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < count:
            if time.monotonic() > deadline:
                raise TimeoutError("missing replies for tag %d" % tag)
            b = self.recv()
            if b.tag == tag:
                out.append(b)
        return out

    def list_nodes(self, path, flags=0):
        tag = self.request(Msg.LIST_NODES, path, U32.pack(flags))
        (b,) = self.replies(tag)
        return b
