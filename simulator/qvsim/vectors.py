"""Vector values: the frames in which the server sends a vector (value type
67) and the reassembly of a vector written in blocks (message type 31)."""

import struct

import numpy as np

from .protocol import VECTOR_ELEMENTS, Status, PayloadReader, ProtocolError

FRAME_HEAD = struct.Struct("<QHIIIIIIIHH")
assert FRAME_HEAD.size == 42

NUMPY_TYPES = {0: "<u1", 1: "<u2", 2: "<u4", 3: "<u8", 4: "<f4", 5: "<f8", 6: "<u1"}
FROM_NUMPY = {np.dtype("uint8"): 0, np.dtype("uint16"): 1, np.dtype("uint32"): 2, np.dtype("uint64"): 3,
              np.dtype("float32"): 4, np.dtype("float64"): 5}


def element_size(elem_type):
    return VECTOR_ELEMENTS[elem_type][1]


def as_vector(value, elem_type=None):
    """(element type, little-endian bytes) of a numpy array, bytes or text."""
    if isinstance(value, str):
        b = value.encode()
        return 6, b if b.endswith(b"\0") else b + b"\0"
    if isinstance(value, (bytes, bytearray, memoryview)):
        return (0 if elem_type is None else elem_type), bytes(value)
    a = np.asarray(value)
    if elem_type is None:
        if a.dtype not in FROM_NUMPY:
            raise ValueError("no vector element type for %s" % a.dtype)
        elem_type = FROM_NUMPY[a.dtype]
    return elem_type, np.ascontiguousarray(a, dtype=NUMPY_TYPES[elem_type]).tobytes()


def read_frames(data, elem_type, timestamp, frame_bytes=4096, extra_words=0, status=0, total=None, shift=0):
    """Element data of the value-type-67 records that carry one vector.
    Every frame but the last holds a multiple of 4 bytes, since offsets are
    counted in 32-bit words. `total` declares another byte count than the
    data's, `shift` moves every offset by that many bytes (a multiple of 4)."""
    frame_bytes = max(4, frame_bytes - frame_bytes % 4)
    chunks = [data[i:i + frame_bytes] for i in range(0, len(data), frame_bytes)] or [b""]
    out = []
    extra = bytes(4 * extra_words)
    declared = len(data) if total is None else total
    for index, chunk in enumerate(chunks):
        length = 32 + len(extra) + len(chunk)
        if length > 0xFFFF:
            raise ValueError("vector frame longer than 65535 bytes")
        out.append(FRAME_HEAD.pack(timestamp, length, len(chunks), index, elem_type, declared,
                                   status, (index * frame_bytes + shift) // 4, 0, extra_words, 0) + extra + chunk)
    return out


def error_frame(timestamp, code=None):
    """A frame that reports a failed read: length 0, or length 4 with a code."""
    if code is None:
        return struct.pack("<QH", timestamp, 0)
    return struct.pack("<QHHH", timestamp, 4, code, 0)


class VectorWriteError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


class VectorBlock:
    __slots__ = ("total", "offset", "count", "elem_type", "data")

    def __init__(self, payload):
        r = PayloadReader(payload)
        try:
            self.total = r.u64()
            self.offset = r.u64()
            self.count = r.u32()
            self.elem_type = r.u8()
        except ProtocolError:
            raise VectorWriteError(Status.VECTOR_HEADER_SHORT, "vector block shorter than its header")
        self.data = r.rest()


class VectorWrite:
    """Reassembles the blocks of one write (one tag). Blocks must come in
    order and agree on total and element type."""

    def __init__(self, path):
        self.path = path
        self.total = None
        self.elem_type = None
        self.next_offset = 0
        self.parts = []
        self.failed = None

    def add(self, block):
        """Takes one block; returns True when the vector is complete."""
        if self.failed is not None:
            raise VectorWriteError(self.failed, "vector transfer failed earlier")
        try:
            return self._add(block)
        except VectorWriteError as e:
            self.failed = e.code
            raise

    def _add(self, b):
        if b.elem_type not in VECTOR_ELEMENTS:
            raise VectorWriteError(Status.VECTOR_TYPE_MISMATCH, "unknown element type %d" % b.elem_type)
        if self.total is None:
            self.total, self.elem_type = b.total, b.elem_type
        elif b.total != self.total:
            raise VectorWriteError(Status.VECTOR_LENGTH_MISMATCH, "total changed within a transfer")
        elif b.elem_type != self.elem_type:
            raise VectorWriteError(Status.VECTOR_TYPE_MISMATCH, "element type changed within a transfer")
        if b.offset != self.next_offset:
            raise VectorWriteError(Status.VECTOR_OUT_OF_SEQUENCE,
                                   "block at offset %d, expected %d" % (b.offset, self.next_offset))
        if b.offset + b.count > self.total:
            raise VectorWriteError(Status.VECTOR_LENGTH_EXCEEDED, "block runs past the vector's end")
        if len(b.data) != b.count * element_size(b.elem_type):
            raise VectorWriteError(Status.VECTOR_LENGTH_MISMATCH, "block data does not match its count")
        self.parts.append(b.data)
        self.next_offset += b.count
        return self.next_offset == self.total

    def value(self):
        return self.elem_type, b"".join(self.parts)
