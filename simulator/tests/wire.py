"""Readers of what the simulator sends, written from the wire layouts
independently of the simulator's own encoders."""

import struct

import numpy as np

HEADER = struct.Struct("<HHIHH")

DEMOD = np.dtype([("timestamp", "<u8"), ("x", "<f8"), ("y", "<f8"), ("frequency", "<f8"), ("phase", "<f8"),
                  ("dio", "<u4"), ("trigger", "<u4"), ("auxin0", "<f8"), ("auxin1", "<f8")])


def record(block):
    """(value type, count, path, element data) of a data record."""
    vt, count, n = struct.unpack_from("<HIH", block.body)
    return vt, count, block.body[8:8 + n].decode(), block.body[8 + n:]


def header(raw):
    """(type, length, tag) of a block."""
    t, _, length, tag, _ = HEADER.unpack_from(raw)
    return t, length, tag


def string(text):
    b = text.encode()
    return struct.pack("<H", len(b)) + b
