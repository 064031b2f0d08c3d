"""The instrument's calibration blob written and read with struct, from the
format's tables, independently of the library: `Blob` builds blobs of any
layout (older ones included), `read_blob` takes one apart."""

import struct

TEXT_WIDTHS = (("device", 8), ("preamp", 8), ("time", 32), ("comment", 32), ("lastInternalCalib", 32))


def text_field(value, width):
    return value.encode()[:width].ljust(width, b"\0")


def pair(values):
    return struct.pack("<2d", *values)


class Trace:
    """One trace record; `points` is a list of (frequency, [six complex])."""

    def __init__(self, points, voltage_ranges=(1.0,), current_ranges=(0.001,), flags=0, voltage_channel=0,
                 current_channel=0, output_channel=0, gains=(1.0, 1.0), standards=((0, 0), (0, 0), (100, 0)),
                 offsets=(0.0, 0.0), standards_2t=((0, 0), (0, 0), (100, 0)), record_size=104,
                 condition_end=None, trace_end=None, point_count=None):
        self.__dict__.update(locals())

    def build(self, p):
        head = struct.pack("<III", self.flags, self.voltage_channel, len(self.voltage_ranges))
        head += struct.pack("<%df" % len(self.voltage_ranges), *self.voltage_ranges)
        head += struct.pack("<II", self.current_channel, len(self.current_ranges))
        head += struct.pack("<%df" % len(self.current_ranges), *self.current_ranges)
        q = p + 8 + len(head)
        head += b"".join(pair(s) for s in self.standards)
        head += struct.pack("<Iff4x", self.output_channel, *self.gains)
        if self.offsets is not None:
            head += struct.pack("<2d", *self.offsets)
        if self.standards_2t is not None:
            head += b"".join(pair(s) for s in self.standards_2t)
        c = p + 8 + len(head)
        count = len(self.points) if self.point_count is None else self.point_count
        body = struct.pack("<II", count, self.record_size)
        for frequency, values in self.points:
            record = struct.pack("<d", frequency)
            for v in values:
                record += struct.pack("<2d", v.real, v.imag)
            body += record[:self.record_size].ljust(self.record_size, b"\0")
        e = c + len(body)
        condition_end = c if self.condition_end is None else self.condition_end(q)
        trace_end = e if self.trace_end is None else self.trace_end
        return struct.pack("<II", trace_end, condition_end) + head + body


class Blob:
    """A blob header; `sweep`, `delays` and `tables` None leave that part out."""

    def __init__(self, mode=7, traces=(), texts=None, version=1, format_version=1, sweep=(1000.0, 10000.0, 2),
                 delays=(), tables=None, trace_count=None, header_length=None, size=None):
        self.__dict__.update(locals())

    def build(self):
        texts = self.texts or {}
        body = struct.pack("<III", self.mode, len(self.traces) if self.trace_count is None else self.trace_count,
                           self.version)
        body += b"".join(text_field(texts.get(name, ""), width) for name, width in TEXT_WIDTHS)
        if self.sweep is not None:
            body += struct.pack("<ddq", *self.sweep)
        if self.delays is not None:
            body += struct.pack("<II", len(self.delays), 0) + struct.pack("<%dd" % len(self.delays), *self.delays)
        if self.tables is not None:
            for table in self.tables:
                body += struct.pack("<II", len(table), 0) + b"".join(pair(limit) for limit in table)
        header_length = 4 + len(body) if self.header_length is None else self.header_length
        blob = struct.pack("<I", self.format_version) + struct.pack("<I", header_length) + body
        for trace in self.traces:
            blob += trace.build(4 + len(blob))
        size = 4 + len(blob) if self.size is None else self.size
        return struct.pack("<I", size) + blob


def read_blob(blob):
    """Every field of a blob as the writer lays it out (all parts present)."""
    size, format_version, header_length, mode, count, version = struct.unpack_from("<6I", blob, 0)
    out = {"size": size, "formatVersion": format_version, "L": header_length, "mode": mode, "version": version}
    offset = 24
    for name, width in TEXT_WIDTHS:
        out[name] = blob[offset:offset + width].split(b"\0")[0].decode()
        offset += width
    out["start"], out["stop"], out["points"] = struct.unpack_from("<ddq", blob, 136)
    m, zero = struct.unpack_from("<II", blob, 160)
    assert zero == 0
    out["compDelay"] = list(struct.unpack_from("<%dd" % m, blob, 168))
    offset = 168 + 8 * m
    for name in ("freqLimit4T", "freqLimit2T"):
        k, zero = struct.unpack_from("<II", blob, offset)
        assert zero == 0
        values = struct.unpack_from("<%dd" % (2 * k), blob, offset + 8)
        out[name] = [list(values[i:i + 2]) for i in range(0, 2 * k, 2)]
        offset += 8 + 16 * k
    assert offset == header_length + 8
    out["traces"] = []
    p = offset
    for _ in range(count):
        e, c, flags, vch, nv = struct.unpack_from("<5I", blob, p)
        t = {"E": e, "C": c, "flags": flags, "voltageChannel": vch}
        t["voltageRanges"] = list(struct.unpack_from("<%df" % nv, blob, p + 20))
        a = p + 20 + 4 * nv
        t["currentChannel"], nc = struct.unpack_from("<II", blob, a)
        t["currentRanges"] = list(struct.unpack_from("<%df" % nc, blob, a + 8))
        q = a + 8 + 4 * nc
        s = struct.unpack_from("<6d", blob, q)
        t["shortRL"], t["openRC"], t["loadRC"] = [list(s[i:i + 2]) for i in (0, 2, 4)]
        t["outputChannel"], t["extVoltageGain"], t["extCurrentGain"], zero = struct.unpack_from("<IffI", blob, q + 48)
        assert zero == 0
        t["voltageOffset"], t["currentOffset"] = struct.unpack_from("<2d", blob, q + 64)
        s = struct.unpack_from("<6d", blob, q + 80)
        t["short2TRL"], t["open2TRC"], t["load2TRC"] = [list(s[i:i + 2]) for i in (0, 2, 4)]
        assert c == q + 128
        npts, t["S"] = struct.unpack_from("<II", blob, c)
        t["frequency"] = []
        t["data"] = [[] for _ in range(6)]
        for k in range(npts):
            record = struct.unpack_from("<13d", blob, c + 8 + k * t["S"])
            t["frequency"].append(record[0])
            for i in range(6):
                t["data"][i].append(complex(record[1 + 2 * i], record[2 + 2 * i]))
        assert e == c + 8 + npts * t["S"]
        out["traces"].append(t)
        p = e
    assert p == size
    return out
