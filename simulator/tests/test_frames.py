"""Scope shots and vector values as streamed frames, decoded here from the
frame layouts with readers of their own."""

import math
import struct

import numpy as np
import pytest

from qvsim import Msg
from wire import record

SCOPE = "/dev8/scopes/0/wave"
WAVE = "/dev8/awgs/0/waveform/waves/0"
FRAME_HEADER = struct.Struct("<IIIHHIIffiIIQ")


def subscribe(client, path):
    client.replies(client.request(Msg.SUBSCRIBE, path))


def scope_records(client, count):
    out = []
    while len(out) < count:
        b = client.recv()
        if b.tag == 0 and b.type == Msg.DATA and record(b)[0] == 35:
            out.append(record(b))
    return out


def frames_of(count, item):
    """(version, clock, frame size, frames) of a scope record's element data."""
    first = struct.unpack_from("<H", item)[0]
    if first <= 7:
        version, clock, size = struct.unpack_from("<HdH", item)
        body = item[12:]
    else:
        size, version, clock = first, None, None
        body = item[2:]
    assert len(body) == count * size
    return version, clock, size, [body[i * size:(i + 1) * size] for i in range(count)]


def header(frame):
    w = FRAME_HEADER.unpack_from(frame)
    return {"sequence": w[0] & 0xFFFFFF, "rate": w[0] >> 24, "totalFrames": w[1] & 0xFFFFFF,
            "frameNumber": w[2] & 0xFFFFFF, "control": (w[1] >> 24) | ((w[2] >> 24) << 8), "segment": w[3],
            "length": w[6], "gain0": w[7], "preTrigger": w[9], "dwords": w[10],
            "triggerTS": w[5] | (w[11] << 32), "lastTS": w[12]}


def unpack(bits, data):
    """Sample values of a frame's sample bytes, as signed numbers."""
    out = []
    if bits == 16:
        return list(np.frombuffer(data, "<i2"))
    if bits == 24:
        for i in range(0, len(data) - 2, 3):
            v = data[i] | data[i + 1] << 8 | data[i + 2] << 16
            out.append(v - (1 << 24) if v & 0x800000 else v)
        return out
    for i in range(0, len(data) - 2, 3):
        b0, b1, b2 = data[i:i + 3]
        out += [b0 + 256 * (b1 % 16), b1 // 16 + 16 * b2]
    return [v - 4096 if v & 0x800 else v for v in out]


def sine(bits, channels, n, period=256):
    amp = {12: 2048, 16: 32768, 24: 8388608}[bits] // 2
    i = np.arange(n)
    return np.stack([np.round(amp * np.sin(2 * np.pi * i / period + c * np.pi / 2)) for c in range(channels)],
                    axis=1).astype(np.int64).reshape(-1)


@pytest.mark.parametrize("bits, channels, spf", [
    (12, 1, 256), (16, 1, 192), (24, 1, 128),
    (12, 3, 256), (16, 3, 192), (24, 3, 128),
])
def test_scope_shot_frames_carry_headers_and_packed_samples(simulator, raw_client, bits, channels, spf):
    ch = 2 if channels == 3 else 1
    simulator.stream_config(SCOPE, bits=bits, channels=channels, length=1000, frame_words=96, pretrigger=100,
                            rate=2, enabled=False)
    subscribe(raw_client, SCOPE)
    simulator.scope_shot(SCOPE)
    total = math.ceil(1000 * ch / spf)
    frames, samples = [], []
    for count, (vt, n, path, item) in enumerate(scope_records(raw_client, total)):
        version, clock, size, fs = frames_of(n, item)
        assert (version, clock, size) == ({12: 1, 16: 2, 24: 3}[bits], 60e6, 52 + 96 * 4)
        for f in fs:
            frames.append(header(f))
            got = unpack(bits, f[52:])
            samples += got[:spf]
    assert [h["frameNumber"] for h in frames] == list(range(total))
    h = frames[0]
    assert all(f["sequence"] == h["sequence"] and f["totalFrames"] == total for f in frames)
    assert (h["length"], h["dwords"], h["preTrigger"], h["rate"], h["control"] & 3) == (1000, 96, 100, 2, channels)
    returned = total * spf // ch
    assert h["lastTS"] - h["triggerTS"] == (returned - 100 - 1) << 2
    assert samples[:1000 * ch] == sine(bits, ch, 1000).tolist()
    assert samples[1000 * ch:] == [0] * (total * spf - 1000 * ch)


def test_twelve_bit_samples_pack_two_in_three_bytes(simulator, raw_client):
    simulator.stream_config(SCOPE, bits=12, length=2, frame_words=3, samples=[[0x321], [0x654]], enabled=False)
    subscribe(raw_client, SCOPE)
    simulator.scope_shot(SCOPE)
    (_, n, _, item), = scope_records(raw_client, 1)
    frame = frames_of(n, item)[3][0]
    assert frame[52:64] == bytes([0x21, 0x43, 0x65]) + bytes(9)


def test_extended_headers_old_form_and_lost_frames(simulator, raw_client):
    simulator.stream_config(SCOPE, bits=16, length=192 * 4, frame_words=96, extended=True, offsets=(0.5, -0.5),
                            total_segments=3, frames_per_record=4, drop_frames=(2,), enabled=False)
    subscribe(raw_client, SCOPE)
    simulator.scope_shot(SCOPE)
    (_, n, _, item), = scope_records(raw_client, 1)
    version, _, size, fs = frames_of(n, item)
    assert (version, size, n) == (6, 76 + 384, 3)
    assert [header(f)["frameNumber"] for f in fs] == [0, 1, 3]
    assert struct.unpack_from("<ddH", fs[0], 52) == (0.5, -0.5, 3)
    simulator.stream_config(SCOPE, extended=False, old_form=True, bits=12, frame_words=16, drop_frames=())
    simulator.scope_shot(SCOPE)
    (_, n, _, item), = scope_records(raw_client, 1)
    assert struct.unpack_from("<H", item)[0] == 116
    assert frames_of(n, item)[:3] == (None, None, 116)


def test_segmented_shots_leave_out_dropped_segments_and_step_the_samples(simulator, raw_client):
    simulator.stream_config(SCOPE, bits=16, length=4, frame_words=2, extended=True, segmented=True,
                            total_segments=5, drop_segments=[0, 1, 3], segment_step=100,
                            samples=[[1], [2], [3], [4]], enabled=False)
    subscribe(raw_client, SCOPE)
    simulator.scope_shot(SCOPE)
    got = []
    for _, n, _, item in scope_records(raw_client, 2):
        f = frames_of(n, item)[3][0]
        got.append((header(f)["segment"], unpack(16, f[76:84])))
    assert got == [(2, [201, 202, 203, 204]), (4, [401, 402, 403, 404])]
    simulator.stream_config(SCOPE, segmented=False, total_segments=1, drop_segments=[], segment_step=0, segment=0)


def test_continuous_scope_sends_single_frame_shots_with_running_numbers(simulator, raw_client):
    simulator.stream_config(SCOPE, mode="continuous", bits=16, frame_words=64, rate=4)
    subscribe(raw_client, SCOPE)
    heads = [header(f) for _, n, _, item in scope_records(raw_client, 5) for f in frames_of(n, item)[3]]
    numbers = [h["frameNumber"] for h in heads]
    assert numbers == list(range(numbers[0], numbers[0] + 5))
    assert all(h["totalFrames"] == 1 and h["length"] == 128 and h["preTrigger"] == 128 for h in heads)
    assert all(b["triggerTS"] - a["lastTS"] == 16 for a, b in zip(heads, heads[1:]))


def test_vector_sent_in_frames_to_subscribers(simulator, raw_client):
    subscribe(raw_client, WAVE)
    values = np.arange(3000, dtype="<u2")
    simulator.send_vector(WAVE, values, frame_bytes=2048)
    data, blocks = b"", []
    while True:
        b = raw_client.recv()
        vt, count, path, item = record(b)
        assert (vt, count, path) == (67, 1, WAVE)
        ts, length, nblocks, index, et, total, status, offset, _, extra, _ = struct.unpack_from("<QHIIIIIIIHH", item)
        assert (length, et, total, status, extra, offset) == (len(item) - 10, 1, 6000, 0, 0, len(data) // 4)
        data += item[42:]
        blocks.append(index)
        if index + 1 == nblocks:
            break
    assert blocks == [0, 1, 2]
    assert data == values.tobytes()


def test_vector_frames_sent_in_two_parts(simulator, raw_client):
    subscribe(raw_client, WAVE)
    values = np.arange(3000, dtype="<u2")
    simulator.send_vector(WAVE, values, frame_bytes=2048, frames=(0, 1))
    simulator.send_vector(WAVE, frame_bytes=2048, frames=(1, None))
    items = [record(raw_client.recv())[3] for _ in range(3)]
    heads = [struct.unpack_from("<QHIIIIIIIHH", item) for item in items]
    assert [h[3] for h in heads] == [0, 1, 2]
    assert len({h[0] for h in heads}) == 1
    assert b"".join(item[42:] for item in items) == values.tobytes()


@pytest.mark.parametrize("error, frame", [
    (True, struct.pack("<H", 0)),
    (0xFFFF, struct.pack("<HHH", 4, 0xFFFF, 0)),
])
def test_vector_error_frames(simulator, raw_client, error, frame):
    subscribe(raw_client, WAVE)
    simulator.send_vector(WAVE, error=error)
    item = record(raw_client.recv())[3]
    assert item[8:] == frame
