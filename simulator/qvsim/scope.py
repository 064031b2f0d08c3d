"""Scope shots as the server streams them: records of value type 35 that
carry frames (header plus packed 12-, 16- or 24-bit samples), and the
assembled scope record returned by a get."""

import math
import struct
from dataclasses import dataclass, field, replace

import numpy as np

HEADER = struct.Struct("<IIIHHIIffiIIQ")
EXTENDED = struct.Struct("<ddHHI")
assert HEADER.size == 52 and HEADER.size + EXTENDED.size == 76

ENCODING = {12: 1, 16: 2, 24: 3}
SAMPLE_RANGE = {12: 2048, 16: 32768, 24: 8388608}


@dataclass
class ScopeConfig:
    bits: int = 16                    # 12, 16 or 24
    channels: int = 1                 # channel-enable mask: 1, 2 or 3 (both)
    length: int = 2048                # samples per channel of a shot
    frame_words: int = 384            # sample data of a frame in 32-bit words
    frames_per_record: int = 1
    rate: int = 0                     # sample period as a power of two of clock ticks
    clock: float = 60e6               # scope clock in Hz
    pretrigger: int = 0
    extended: bool = False            # 76-byte frame headers
    old_form: bool = False            # records without version and clock
    mode: str = "shot"                # "shot" or "continuous" (single-frame shots)
    interval: float = 0.1             # seconds between shots while streaming
    gains: tuple = (1.0, 1.0)
    offsets: tuple = (0.0, 0.0)
    inputs: tuple = (0, 1)
    trigger_enable: int = 1
    trigger_input: int = 0
    input_extension: int = 0
    segment: int = 0
    total_segments: int = 1
    segmented: bool = False           # with extended headers: a shot of total_segments segments in order
    drop_segments: tuple = ()         # segment numbers left out of every segmented shot
    segment_step: int = 0             # added to the samples once per segment number
    trigger_offset: int = 0           # ticks between the sample grid and the trigger
    missed_triggers: int = 0
    drop_frames: tuple = ()           # frame numbers left out of every shot
    period: int = 256                 # samples per period of the default sine
    samples: object = None            # callable(shot, n, channels) -> int array (n, channels), or an array
    sequence: int = 1                 # sequence number of the next shot
    extra: dict = field(default_factory=dict)

    @property
    def channel_count(self):
        return 2 if (self.channels & 3) == 3 else 1

    @property
    def version(self):
        return ENCODING[self.bits] | (4 if self.extended else 0)

    @property
    def header_size(self):
        return 76 if self.extended else 52

    @property
    def frame_size(self):
        return self.header_size + 4 * self.frame_words

    @property
    def samples_per_frame(self):
        w = self.frame_words
        return {12: w * 8 // 3, 16: w * 2, 24: w * 4 // 3}[self.bits]

    @property
    def control(self):
        return ((self.channels & 3) | ((self.trigger_enable & 3) << 2) | ((self.inputs[0] & 15) << 4)
                | ((self.inputs[1] & 15) << 8) | ((self.trigger_input & 15) << 12))

    def check(self):
        if self.bits not in ENCODING:
            raise ValueError("scope bits must be 12, 16 or 24")
        if self.channels & 3 == 0:
            raise ValueError("scope channel mask must enable a channel")
        if self.frame_words <= 0 or self.length <= 0 or self.frames_per_record <= 0:
            raise ValueError("scope length, frame words and frames per record must be positive")
        if self.frame_size > 0xFFFF:
            raise ValueError("scope frame size above 65535 bytes")
        if self.old_form:
            if self.extended or self.bits == 24:
                raise ValueError("the older record form carries 52-byte headers and 12- or 16-bit samples")
            if self.bits == 12 and (self.frame_size - 52) % 64:
                raise ValueError("12-bit frames of the older form need frame words in multiples of 16")
            if self.bits == 16 and (self.frame_size - 52) % 64 == 0:
                raise ValueError("16-bit frames of the older form must not be a multiple of 64 sample bytes")


def default_samples(cfg, shot, n):
    """A sine per channel, half of full scale, channel 2 a quarter period
    ahead; continuous streams run on across shots."""
    i = np.arange(n, dtype=np.float64) + (shot * n if cfg.mode == "continuous" else 0)
    amp = SAMPLE_RANGE[cfg.bits] // 2
    cols = [np.round(amp * np.sin(2 * np.pi * i / cfg.period + c * np.pi / 2)) for c in range(cfg.channel_count)]
    return np.stack(cols, axis=1).astype(np.int64)


def shot_samples(cfg, shot, n):
    if cfg.samples is None:
        s = default_samples(cfg, shot, n)
    elif callable(cfg.samples):
        s = np.asarray(cfg.samples(shot, n, cfg.channel_count), dtype=np.int64)
    else:
        s = np.asarray(cfg.samples, dtype=np.int64)
    s = s.reshape(-1, cfg.channel_count) if s.ndim == 1 else s
    if s.shape != (n, cfg.channel_count):
        raise ValueError("scope samples must have shape (%d, %d)" % (n, cfg.channel_count))
    s = s + cfg.segment * cfg.segment_step
    lim = SAMPLE_RANGE[cfg.bits]
    return np.clip(s, -lim, lim - 1)


def pack_samples(bits, values, nbytes):
    """Packs signed samples as the frame encoding wants them and pads with
    zero bytes to nbytes."""
    v = np.asarray(values, dtype=np.int64)
    if bits == 16:
        out = v.astype("<i2").tobytes()
    elif bits == 24:
        u = (v & 0xFFFFFF).astype(np.uint32)
        b = np.stack([u & 0xFF, (u >> 8) & 0xFF, u >> 16], axis=1).astype(np.uint8)
        out = b.tobytes()
    else:
        u = (v & 0xFFF).astype(np.uint32)
        pairs = len(u) // 2
        a, b = u[0:2 * pairs:2], u[1:2 * pairs:2]
        grp = np.stack([a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4], axis=1).astype(np.uint8)
        out = grp.tobytes()
        if len(u) % 2:
            last = int(u[-1])
            out += bytes([last & 0xFF, last >> 8])
    if len(out) > nbytes:
        raise ValueError("packed samples exceed the frame")
    return out + bytes(nbytes - len(out))


def _frame(cfg, sequence, total_frames, number, trigger_ts, length, pretrigger, last_ts, data):
    control = cfg.control
    head = HEADER.pack(
        (sequence & 0xFFFFFF) | ((cfg.rate & 0xFF) << 24),
        (total_frames & 0xFFFFFF) | ((control & 0xFF) << 24),
        (number & 0xFFFFFF) | (((control >> 8) & 0xFF) << 24),
        cfg.segment & 0xFFFF, cfg.missed_triggers & 0xFFFF,
        trigger_ts & 0xFFFFFFFF, length, cfg.gains[0], cfg.gains[1], pretrigger,
        cfg.frame_words, (trigger_ts >> 32) & 0xFFFFFFFF, last_ts)
    if cfg.extended:
        head += EXTENDED.pack(cfg.offsets[0], cfg.offsets[1], cfg.total_segments,
                              cfg.input_extension, 0)
    return head + data


def _record(cfg, frames):
    if cfg.old_form:
        head = struct.pack("<H", cfg.frame_size)
    else:
        head = struct.pack("<HdH", cfg.version, cfg.clock, cfg.frame_size)
    return head + b"".join(frames)


@dataclass
class Shot:
    records: list          # element data of each value-type-35 record, with its frame count
    samples: np.ndarray    # (length, channels) as packed
    trigger_ts: int
    last_ts: int
    sequence: int
    config: ScopeConfig


def build_shot(cfg, shot, start_ts):
    """The records of one shot whose first sample has timestamp start_ts.
    Shots span several frames; a continuous stream sends single-frame shots
    with running frame numbers."""
    cfg.check()
    ch = cfg.channel_count
    spf = cfg.samples_per_frame
    dt = 1 << cfg.rate
    nbytes = 4 * cfg.frame_words
    seq = cfg.sequence
    frames = []
    if cfg.mode == "continuous":
        per = spf // ch
        if per == 0:
            raise ValueError("a continuous scope frame must hold a sample per channel")
        fpr = cfg.frames_per_record
        samples = shot_samples(cfg, shot, per * fpr)
        pretrigger = per if cfg.pretrigger == 0 else cfg.pretrigger
        for j in range(fpr):
            number = (shot * fpr + j) & 0xFFFFFF
            first = start_ts + j * per * dt
            if number in cfg.drop_frames:
                frames.append(None)
                continue
            part = samples[j * per:(j + 1) * per].reshape(-1)
            frames.append(_frame(cfg, seq, 1, number, first, per, pretrigger, first + (per - 1) * dt,
                                 pack_samples(cfg.bits, part, nbytes)))
        trigger_ts, last_ts = start_ts, start_ts + (per * fpr - 1) * dt
    else:
        samples = shot_samples(cfg, shot, cfg.length)
        flat = samples.reshape(-1)
        total = max(1, math.ceil(len(flat) / spf))
        returned = total * spf // ch
        on_grid = start_ts + cfg.pretrigger * dt
        trigger_ts = on_grid + cfg.trigger_offset
        last_ts = on_grid + (returned - cfg.pretrigger - 1) * dt
        for n in range(total):
            if n in cfg.drop_frames:
                frames.append(None)
                continue
            part = flat[n * spf:(n + 1) * spf]
            frames.append(_frame(cfg, seq, total, n, trigger_ts, cfg.length, cfg.pretrigger, last_ts,
                                 pack_samples(cfg.bits, part, nbytes)))
        if cfg.mode == "shot":
            cfg.sequence = (seq + 1) & 0xFFFFFF or 1
    records = []
    kept = [f for f in frames if f is not None]
    for i in range(0, len(kept), cfg.frames_per_record):
        group = kept[i:i + cfg.frames_per_record]
        records.append((_record(cfg, group), len(group)))
    return Shot(records, samples, trigger_ts, last_ts, seq, replace(cfg))


ASSEMBLED = struct.Struct("<QQd4B4BBBH4B4B4fIIIQBBBBI")
assert ASSEMBLED.size == 88


def assembled_record(shot):
    """The 88-byte-header scope record of a whole shot, samples as 16-bit
    words (12- and 16-bit data) or 32-bit words (24-bit data)."""
    cfg = shot.config
    ch = cfg.channel_count
    mask = cfg.channels & 3
    en1 = 1 if (mask == 0 or mask & 1) else 0
    en2 = 1 if mask & 2 else 0
    div = 2147483648.0 if cfg.bits == 24 else 32768.0
    flat = shot.samples.reshape(-1)
    if cfg.bits == 24:
        data = (flat << 8).astype("<i4").tobytes()
        fmt = 5
    else:
        data = (flat << (4 if cfg.bits == 12 else 0)).astype("<i2").tobytes()
        fmt = 4
    head = ASSEMBLED.pack(
        shot.last_ts, shot.trigger_ts, (1 << cfg.rate) / cfg.clock,
        en1, en2, 0, 0,
        cfg.inputs[0] & 15 if en1 else 0, cfg.inputs[1] & 15 if en2 else 0, 0, 0,
        cfg.trigger_enable & 3, cfg.trigger_input & 15, 0,
        0, 0, 0, 0, 0, 0, 0, 0,
        cfg.gains[0] / div if en1 else 0.0, cfg.gains[1] / div if en2 else 0.0, 0.0, 0.0,
        shot.sequence, cfg.segment, 0, len(flat) // ch, 0, 1, 0, fmt, len(flat) // ch)
    return head + data
