"""Successive polls of a stream whose amount changes from poll to poll, for
every record type that is copied as bytes: each poll's node takes over the
storage of the previous poll's, so every round checks that the arrays hold
exactly the samples sent, none left from before, and that the arrays of
earlier polls stay as they were."""

import time

import numpy as np
import pytest

from qvsim.protocol import data_block
from qvsim.records import DEMOD, SAMPLE_KINDS
from test_sample_records import SAMPLE_TABLE, simulator_samples

# Samples sent per round: room to spare, too little room, far too much room
# (the stored storage goes), a single sample, and again.
ROUNDS = [3000, 1000, 9000, 40, 1, 20000, 6000]
RECORD = 1000

EXPECTED = dict(SAMPLE_TABLE, demod=[(name, DEMOD[name].type, (lambda n: lambda a: a[n])(name))
                                     for name in DEMOD.names])


def stream(kind, path, items):
    vt, _ = SAMPLE_KINDS[kind]
    return b"".join(data_block(vt, len(items[i:i + RECORD]), path, items[i:i + RECORD].tobytes())
                    for i in range(0, len(items), RECORD))


def poll_round(server, path, count, limit=60.0):
    """The polls that took `count` samples of `path`."""
    polls, got = [], 0
    deadline = time.monotonic() + limit
    while got < count and time.monotonic() < deadline:
        data = server.poll(0.05, 100, 0, True).get(path)
        if data is not None:
            polls.append(data)
            got += len(data["timestamp"])
    return polls


def concatenated(polls, key):
    return np.concatenate([p[key] for p in polls])


@pytest.mark.parametrize("kind", sorted(EXPECTED))
def test_every_poll_holds_exactly_its_samples_as_the_amount_changes(sim, server, kind):
    path = "/dev8/demods/0/sample" if kind == "demod" else "/dev8/x/0/" + kind
    first, rounds = 0, []
    for count in ROUNDS:
        items = simulator_samples(kind, range(first, first + count))
        # Values of each round of their own, so that a leftover shows.
        for name in items.dtype.names:
            if items.dtype[name].kind == "f":
                items[name] += first
        first += count
        sim.raw_send(hex=stream(kind, path, items).hex())
        polls = poll_round(server, path, count)
        rounds.append((items, polls))
        for key, dtype, expected in EXPECTED[kind]:
            got = concatenated(polls, key)
            assert got.dtype == dtype, (count, key)
            assert got.tobytes() == expected(items).astype(dtype).tobytes(), (count, key)
    for items, polls in rounds:
        for key, dtype, expected in EXPECTED[kind]:
            assert concatenated(polls, key).tobytes() == expected(items).astype(dtype).tobytes(), \
                ("an earlier poll's arrays changed", len(items), key)
