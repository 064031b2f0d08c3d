"""The poll benchmark's check of the samples it timed (each of the sender's samples once and in order)
and its sender's one writer of the client's connection."""

import queue
import socket
import threading

import numpy as np
import pytest

from bench_python_poll import BURST_SAMPLES, SAMPLES_PER_RECORD, TICKS_PER_SAMPLE, SampleOrder, stream


def stamps(first, count):
    return (first + np.arange(count, dtype=np.uint64)) % BURST_SAMPLES * TICKS_PER_SAMPLE


def test_turns_that_continue_the_stream_across_bursts_pass():
    order = SampleOrder("poll", first=0)
    order.check([stamps(0, 1000), stamps(1000, BURST_SAMPLES)])
    order.check([])
    order.check([stamps(1000 + BURST_SAMPLES, 5)])
    assert order.next == 1005


whole = stamps(0, 3 * SAMPLES_PER_RECORD)


@pytest.mark.parametrize("what, taken, message", [
    ("lost", [whole[:100], whole[101:]], "sample 100 of 24575 has timestamp 10100, not 10000"),
    ("repeated", [whole[:100], whole[99:]], "sample 100 of 24577 has timestamp 9900, not 10000"),
    ("out of order", [whole[:100], whole[101:102], whole[100:101], whole[102:]], "sample 100 of"),
    ("a wave that starts again", [whole, whole], "sample 24576 of 49152 has timestamp 0, not 2457600"),
])
def test_lost_repeated_or_reordered_samples_stop_the_benchmark(what, taken, message):
    with pytest.raises(SystemExit, match="poll: " + message):
        SampleOrder("poll", first=0).check(taken)


def test_a_reader_without_a_start_begins_at_a_whole_record():
    order = SampleOrder("raw")
    order.check([stamps(2 * SAMPLES_PER_RECORD, 10)])
    assert order.next == 2 * SAMPLES_PER_RECORD + 10
    with pytest.raises(SystemExit, match="raw: the first sample has timestamp 300, not the start of a record"):
        SampleOrder("raw").check([stamps(3, 10)])


def test_the_senders_writer_puts_server_blocks_between_whole_bursts_and_ends_with_the_server():
    a, b = socket.socketpair()
    blocks, streaming = queue.Queue(), threading.Event()
    blocks.put(b"hello")
    burst = bytes(range(256)) * 4096
    writer = threading.Thread(target=stream, args=(a, burst, blocks, streaming), daemon=True)
    writer.start()
    assert b.recv(5) == b"hello", "before streaming, blocks go as they come"
    streaming.set()
    received = bytearray()
    while len(received) < 3 * len(burst):
        received += b.recv(1 << 16)
    blocks.put(b"reply")
    blocks.put(None)
    while True:
        data = b.recv(1 << 16)
        if not data:
            break
        received += data
    writer.join(10)
    assert not writer.is_alive(), "the server gone, the writer ends"
    at = received.index(b"reply")
    assert at % len(burst) == 0 and received.count(b"reply") == 1, "between two whole bursts"
    assert (len(received) - len(b"reply")) % len(burst) == 0, "only whole bursts besides"
    a.close()
    b.close()
