"""Wire format of the data-server protocol: block framing, message and value
types, status codes and the payload readers and writers the server side
needs."""

import struct
from enum import IntEnum

HEADER = struct.Struct("<HHIHH")
HEADER_SIZE = 12

U16 = struct.Struct("<H")
U32 = struct.Struct("<I")
U64 = struct.Struct("<Q")
I64 = struct.Struct("<q")
F64 = struct.Struct("<d")
RECORD_HEAD = struct.Struct("<HIH")


class Msg(IntEnum):
    OK = 1
    LIST_NODES = 2
    LIST_NODES_REPLY = 3
    GET = 4
    GET_AS_POLL_DATA = 5
    GET_REPLY = 6
    SET_INTEGER = 7
    SET_DOUBLE = 8
    SET_BYTES = 9
    SET_REPLY = 10
    SUBSCRIBE = 11
    SUBSCRIBE_REPLY = 12
    UNSUBSCRIBE = 13
    UNSUBSCRIBE_REPLY = 14
    DATA = 15
    ERROR = 16
    UPDATE = 17
    UPDATE_REPLY = 18
    SYNC_SET_INTEGER = 19
    SYNC_SET_DOUBLE = 20
    SYNC_SET_BYTES = 21
    CONNECT_DEVICE = 22
    CONNECT_DEVICE_REPLY = 23
    DISCONNECT_DEVICE = 24
    DISCONNECT_DEVICE_REPLY = 25
    SYNC = 26
    SYNC_REPLY = 27
    SUBSCRIBE_ASYNC = 28
    UNSUBSCRIBE_ASYNC = 29
    GET_AS_POLL_DATA_ASYNC = 30
    SET_VECTOR = 31
    SET_VECTOR_REPLY = 32
    LIST_NODES_JSON = 35
    LIST_NODES_JSON_REPLY = 36
    GET_NODES = 37
    GET_NODES_REPLY = 38
    GET_NODES_END = 39
    GET_NODES_CANCEL = 40
    SET_COMPLEX = 48
    SYNC_SET_COMPLEX = 49
    TRANSACTION = 50
    TRANSACTION_REPLY = 51


class VT(IntEnum):
    NONE = 0
    DOUBLE = 1
    INTEGER = 2
    DEMOD_SAMPLE = 3
    SCOPE_WAVE_OLD = 4
    AUXIN_SAMPLE = 5
    DIO_SAMPLE = 6
    BYTE_ARRAY = 7
    PWA_WAVE = 8
    TREE_CHANGE_OLD = 16
    DOUBLE_TS = 32
    INTEGER_TS = 33
    COMPLEX = 34
    SCOPE_WAVE = 35
    SCOPE_WAVE_EX = 36
    BYTE_ARRAY_TS = 38
    COUNTER_SAMPLE = 46
    TRIGGER_SAMPLE = 47
    TREE_CHANGE = 48
    ASYNC_REPLY = 50
    VECTOR_DATA = 67
    IMPEDANCE_SAMPLE = 68


class Status(IntEnum):
    NOT_FOUND = 0x4003
    GENERAL = 0x8000
    SERVER_FAILED = 0x800F
    READ_ONLY = 0x8013
    DEVICE_NOT_VISIBLE = 0x8014
    INTERFACE_NOT_SUPPORTED = 0x8016
    DEVICE_NOT_FOUND = 0x801B
    NOT_SUPPORTED = 0x801C
    VECTOR_HEADER_SHORT = 0x9007
    VECTOR_LENGTH_EXCEEDED = 0x9009
    VECTOR_OUT_OF_SEQUENCE = 0x900B
    VECTOR_TYPE_MISMATCH = 0x900D
    VECTOR_LENGTH_MISMATCH = 0x900E


class AsyncCommand(IntEnum):
    SUBSCRIBE = 4
    UNSUBSCRIBE = 5
    GET_AS_EVENT = 6


# Types whose body starts at offset 12; every other type (also above 51)
# carries a u16 path length and the path first.
NO_PATH_TYPES = frozenset({1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25, 32, 36, 38, 50, 51})


def carries_path(msg_type):
    return msg_type not in NO_PATH_TYPES


# Vector element types: name and size in bytes.
VECTOR_ELEMENTS = {
    0: ("uint8", 1),
    1: ("uint16", 2),
    2: ("uint32", 4),
    3: ("uint64", 8),
    4: ("float", 4),
    5: ("double", 8),
    6: ("asciiz", 1),
}


class ProtocolError(Exception):
    """A received block that the framing rules cannot parse."""


def encode_block(msg_type, tag=0, payload=b"", path=None, length=None):
    """One block: header, then (for a path) u16 length and path, then the
    payload. `length` overrides the header's length field, for corrupt
    blocks."""
    if path is not None:
        p = path.encode() if isinstance(path, str) else bytes(path)
        body = U16.pack(len(p)) + p + bytes(payload)
    else:
        body = bytes(payload)
    if length is None:
        length = HEADER_SIZE + len(body)
    return HEADER.pack(msg_type, 0, length, tag, 0) + body


def bare_block(msg_type, tag):
    return HEADER.pack(msg_type, 0, HEADER_SIZE, tag, 0)


def encode_string(text):
    b = text.encode() if isinstance(text, str) else bytes(text)
    return U16.pack(len(b)) + b


def data_record_payload(value_type, count, path, data=b""):
    p = path.encode() if isinstance(path, str) else bytes(path)
    return RECORD_HEAD.pack(value_type, count, len(p)) + p + data


def data_block(value_type, count, path, data=b"", tag=0):
    return encode_block(Msg.DATA, tag, data_record_payload(value_type, count, path, data))


def error_payload(code, text=None):
    if text is None:
        return U16.pack(code)
    t = text.encode() if isinstance(text, str) else bytes(text)
    return U16.pack(code) + U32.pack(len(t)) + t


def error_block(tag, code, text=None):
    return encode_block(Msg.ERROR, tag, error_payload(code, text))


class Block:
    """One received block, split by the path rule."""

    __slots__ = ("type", "tag", "length", "path", "payload", "raw")

    def __init__(self, msg_type, tag, length, path, payload, raw):
        self.type = msg_type
        self.tag = tag
        self.length = length
        self.path = path
        self.payload = payload
        self.raw = raw


class BlockReader:
    """Splits a byte stream into blocks. The cancel message (type 40) is
    taken raw: its payload is a u32 and a tag, not a path, although the
    path rule would say otherwise."""

    def __init__(self):
        self._buf = bytearray()

    def feed(self, data):
        self._buf += data
        blocks = []
        buf = self._buf
        pos = 0
        while len(buf) - pos >= HEADER_SIZE:
            msg_type, _, length, tag, _ = HEADER.unpack_from(buf, pos)
            if length < HEADER_SIZE:
                raise ProtocolError("block length %d below the header size" % length)
            if len(buf) - pos < length:
                break
            raw = bytes(buf[pos:pos + length])
            pos += length
            path = None
            payload = raw[HEADER_SIZE:]
            if length > HEADER_SIZE and carries_path(msg_type) and msg_type != Msg.GET_NODES_CANCEL:
                if length < HEADER_SIZE + 2:
                    raise ProtocolError("illegal path length in a block of type %d" % msg_type)
                (n,) = U16.unpack_from(raw, HEADER_SIZE)
                if HEADER_SIZE + 2 + n > length:
                    raise ProtocolError("path longer than the block of type %d" % msg_type)
                path = raw[HEADER_SIZE + 2:HEADER_SIZE + 2 + n].decode("utf-8", "replace")
                payload = raw[HEADER_SIZE + 2 + n:]
            blocks.append(Block(msg_type, tag, length, path, payload, raw))
        del buf[:pos]
        return blocks


class PayloadReader:
    """Cursor over a payload; running short raises ProtocolError."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def _take(self, n):
        if self.pos + n > len(self.data):
            raise ProtocolError("payload too short")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self._take(1)[0]

    def u16(self):
        return U16.unpack(self._take(2))[0]

    def u32(self):
        return U32.unpack(self._take(4))[0]

    def u64(self):
        return U64.unpack(self._take(8))[0]

    def i64(self):
        return I64.unpack(self._take(8))[0]

    def f64(self):
        return F64.unpack(self._take(8))[0]

    def string(self):
        return self._take(self.u16()).decode("utf-8", "replace")

    def raw(self, n):
        return bytes(self._take(n))

    def rest(self):
        b = bytes(self.data[self.pos:])
        self.pos = len(self.data)
        return b
