"""Element layouts of the data records (little-endian numpy dtypes) and the
encoders of single values."""

import numpy as np

from .protocol import VT, U32, U64, I64, F64

DEMOD = np.dtype([("timestamp", "<u8"), ("x", "<f8"), ("y", "<f8"), ("frequency", "<f8"),
                  ("phase", "<f8"), ("dio", "<u4"), ("trigger", "<u4"),
                  ("auxin0", "<f8"), ("auxin1", "<f8")])
AUXIN = np.dtype([("timestamp", "<u8"), ("ch0", "<f8"), ("ch1", "<f8")])
DIO = np.dtype([("timestamp", "<u8"), ("dio", "<u4"), ("reserved", "<u4")])
DOUBLE_TS = np.dtype([("timestamp", "<u8"), ("value", "<f8")])
INTEGER_TS = np.dtype([("timestamp", "<u8"), ("value", "<i8")])
COMPLEX = np.dtype([("timestamp", "<u8"), ("real", "<f8"), ("imag", "<f8")])
COUNTER = np.dtype([("timestamp", "<u8"), ("counter", "<i4"), ("trigger", "<u4")])
TRIGGER = np.dtype([("timestamp", "<u8"), ("sampletick", "<u8"), ("trigger", "<u4"),
                    ("missedtriggers", "<u4"), ("awgtrigger", "<u4"), ("dio", "<u4"),
                    ("sequenceindex", "<u4"), ("reserved", "<u4")])
IMPEDANCE = np.dtype([("timestamp", "<u8"), ("realz", "<f8"), ("imagz", "<f8"),
                      ("frequency", "<f8"), ("phase", "<f8"), ("flags", "<u4"),
                      ("trigger", "<u4"), ("param0", "<f8"), ("param1", "<f8"),
                      ("drive", "<f8"), ("bias", "<f8")])
ASYNC_REPLY = np.dtype([("timestamp", "<u8"), ("sampletimestamp", "<u8"), ("command", "<u2"),
                        ("resultcode", "<u2"), ("tag", "<u4")])

# Streaming sample kinds: value type and element layout.
SAMPLE_KINDS = {
    "demod": (VT.DEMOD_SAMPLE, DEMOD),
    "auxin": (VT.AUXIN_SAMPLE, AUXIN),
    "dio": (VT.DIO_SAMPLE, DIO),
    "double_stream": (VT.DOUBLE_TS, DOUBLE_TS),
    "integer_stream": (VT.INTEGER_TS, INTEGER_TS),
    "complex_stream": (VT.COMPLEX, COMPLEX),
    "counter": (VT.COUNTER_SAMPLE, COUNTER),
    "trigger": (VT.TRIGGER_SAMPLE, TRIGGER),
    "impedance": (VT.IMPEDANCE_SAMPLE, IMPEDANCE),
}

assert DEMOD.itemsize == 64 and AUXIN.itemsize == 24 and DIO.itemsize == 16
assert TRIGGER.itemsize == 40 and IMPEDANCE.itemsize == 80 and ASYNC_REPLY.itemsize == 24


def double_item(value, timestamp, timestamped):
    if timestamped:
        return VT.DOUBLE_TS, U64.pack(timestamp) + F64.pack(value)
    return VT.DOUBLE, F64.pack(value)


def integer_item(value, timestamp, timestamped):
    if timestamped:
        return VT.INTEGER_TS, U64.pack(timestamp) + I64.pack(value)
    return VT.INTEGER, I64.pack(value)


def complex_item(value, timestamp):
    return VT.COMPLEX, U64.pack(timestamp) + F64.pack(value.real) + F64.pack(value.imag)


def bytes_item(value, timestamp, timestamped):
    if timestamped:
        return VT.BYTE_ARRAY_TS, U64.pack(timestamp) + U32.pack(len(value)) + value
    return VT.BYTE_ARRAY, U32.pack(len(value)) + value


def async_reply_item(timestamp, command, result, tag, sample_timestamp=0):
    a = np.zeros(1, ASYNC_REPLY)
    a["timestamp"] = timestamp
    a["sampletimestamp"] = sample_timestamp
    a["command"] = command
    a["resultcode"] = result & 0xFFFF
    a["tag"] = tag & 0xFFFFFFFF
    return a.tobytes()
