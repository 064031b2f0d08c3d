#!/usr/bin/python3
"""Demodulator samples per second that qvDAQServer.poll delivers into numpy
arrays, beside a raw Python socket reading the same bytes plus np.frombuffer
and a copy of each field.

    PYTHONPATH=build/python:simulator /usr/bin/python3 bench/bench_python_poll.py [--seconds 3]

A sender process streams demodulator data records (8192 samples each) as
fast as loopback takes them: to the qvPython client through a proxy in
front of the data-server simulator (which answers the handshake and the
requests), and to the raw reader directly. Both readers collect for the
same poll durations and convert what they got into one array per field."""

import argparse
import os
import socket
import struct
import subprocess
import sys
import threading
import time

import numpy as np

HEADER = struct.Struct("<HHIHH")
RECORD = struct.Struct("<HIH")
PATH = b"/dev8/demods/0/sample"
SAMPLES_PER_RECORD = 8192
RECORDS_PER_BURST = 16
TICKS_PER_SAMPLE = 100
POLL_SECONDS = 0.2


def demod_dtype():
    from qvsim import DEMOD
    return DEMOD


def record_dtype():
    head = HEADER.size + RECORD.size + len(PATH)
    return np.dtype([("head", "V%d" % head), ("samples", demod_dtype(), SAMPLES_PER_RECORD)])


def burst():
    """RECORDS_PER_BURST data records and a view of their timestamps."""
    records = np.zeros(RECORDS_PER_BURST, record_dtype())
    head = HEADER.pack(15, 0, records.itemsize, 0, 0) + RECORD.pack(3, SAMPLES_PER_RECORD, len(PATH)) + PATH
    records["head"] = np.frombuffer(head, records.dtype["head"])
    samples = records["samples"]
    samples["x"] = np.cos(np.arange(SAMPLES_PER_RECORD) * 1e-3)
    samples["y"] = np.sin(np.arange(SAMPLES_PER_RECORD) * 1e-3)
    samples["timestamp"] = np.arange(samples.size, dtype=np.uint64).reshape(samples.shape) * TICKS_PER_SAMPLE
    return records


# The sender process.

def stream(sock, lock=None):
    """Writes bursts with increasing timestamps until the peer goes away."""
    records = burst()
    step = np.uint64(records["samples"].size * TICKS_PER_SAMPLE)
    lock = lock or threading.Lock()
    try:
        while True:
            with lock:
                sock.sendall(records)
            records["samples"]["timestamp"] += step
    except OSError:
        pass


def forward_blocks(f, dst, lock):
    """Whole blocks from the reader f to dst, so that none is cut by a burst."""
    try:
        while True:
            head = f.read(HEADER.size)
            if len(head) < HEADER.size:
                break
            rest = f.read(HEADER.unpack(head)[2] - HEADER.size)
            with lock:
                dst.sendall(head + rest)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


def sender():
    from qvsim import Simulator
    with Simulator() as sim:
        proxy, raw = listener(), listener()
        print(proxy.getsockname()[1], raw.getsockname()[1], flush=True)

        client, _ = proxy.accept()
        upstream = socket.create_connection(sim.address)
        from_server = upstream.makefile("rb")
        client.sendall(from_server.readline())
        lock = threading.Lock()
        threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
        threading.Thread(target=forward_blocks, args=(from_server, client, lock), daemon=True).start()
        sys.stdin.readline()
        stream(client, lock)

        reader, _ = raw.accept()
        stream(reader)


def pump(src, dst):
    try:
        while True:
            data = src.recv(1 << 16)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass


# The readers.

def poll_rate(port, control, seconds):
    import qvPython
    daq = qvPython.qvDAQServer("127.0.0.1", port, 6)
    control.write(b"stream\n")
    control.flush()
    key = PATH.decode()
    daq.poll(POLL_SECONDS, 100, 0, True)
    samples, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        data = daq.poll(POLL_SECONDS, 100, 0, True)
        samples += len(data[key]["x"])
    rate = samples / (time.perf_counter() - start)
    daq.disconnect()
    return rate


def raw_rate(port, seconds):
    sock = socket.create_connection(("127.0.0.1", port))
    dtype = record_dtype()
    buf = bytearray(4 << 20)
    view = memoryview(buf)
    kept = b""

    def read_for(duration):
        nonlocal kept
        parts, end = [kept], time.perf_counter() + duration
        while time.perf_counter() < end:
            n = sock.recv_into(view)
            parts.append(bytes(view[:n]))
        data = b"".join(parts)
        whole = len(data) // dtype.itemsize * dtype.itemsize
        kept = data[whole:]
        samples = np.frombuffer(data, dtype, whole // dtype.itemsize)["samples"]
        return {name: np.ascontiguousarray(samples[name]).reshape(-1) for name in samples.dtype.names}

    read_for(POLL_SECONDS)
    total, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        total += len(read_for(POLL_SECONDS)["x"])
    rate = total / (time.perf_counter() - start)
    sock.close()
    return rate


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seconds", type=float, default=3.0, help="measuring time of each reader")
    ap.add_argument("--sender", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.sender:
        sender()
        return

    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--sender"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    try:
        proxy_port, raw_port = map(int, proc.stdout.readline().split())
        polled = poll_rate(proxy_port, proc.stdin, args.seconds)
        raw = raw_rate(raw_port, args.seconds)
    finally:
        proc.stdin.close()
        proc.wait(30)
    print("qvDAQServer.poll  %.3g samples/s (%.0f MB/s)" % (polled, polled * 64 / 1e6))
    print("raw socket+numpy  %.3g samples/s (%.0f MB/s)" % (raw, raw * 64 / 1e6))
    print("poll / raw        %.2f" % (polled / raw))


if __name__ == "__main__":
    main()
