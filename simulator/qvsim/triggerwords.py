"""Trigger words a test sets for a stream: from the next sample the stream
sends on, sample i of the stream carries words[i] in its trigger field (the
last word holds after the list, or the list starts again with `repeat`).
Every other field is what the stream sent before; log the stream
(stream_log_start) to know each sample sent."""

import numpy as np

from .streams import default_samples


class TriggerWords:
    """Generator of a stream whose trigger field plays `words` from the
    first sample it makes on, around the stream's previous generator
    `inner`. A stream makes samples only to send them."""

    def __init__(self, inner, words, repeat=False):
        if not words:
            raise ValueError("trigger words need at least one word")
        self.inner = inner
        self.words = np.asarray(words, dtype=np.uint32)
        self.repeat = bool(repeat)
        self.first = None

    def __call__(self, k, ts):
        a = self.inner(k, ts)
        k = np.asarray(k, dtype=np.int64)
        if self.first is None and len(k):
            self.first = int(k[0])
        n = len(self.words)
        i = k - self.first if self.first is not None else k
        i = np.mod(i, n) if self.repeat else np.clip(i, 0, n - 1)
        a["trigger"] = self.words[i]
        return a


def install_trigger_words(sim, path, words, repeat=False):
    """Makes the stream `path` (demodulator, impedance, counter or trigger
    samples) play `words` in its trigger field from its next sample on."""
    stream = sim.node(path).stream
    config = stream.config

    def plain(k, ts):
        return default_samples(stream.node.kind, k, ts, config.period, config.frequency)

    with stream.lock:
        config.generator = TriggerWords(config.generator or plain, words, repeat)
