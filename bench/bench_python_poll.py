#!/usr/bin/python3
"""Demodulator samples per second that qvDAQServer.poll delivers into numpy
arrays, beside a raw Python reader of the same bytes (recv_into,
np.frombuffer and a contiguous copy of each field) and a bare recv_into
loop on the raw reader's connection.

    PYTHONPATH=build/python:simulator /usr/bin/python3 bench/bench_python_poll.py [--rounds 7] [--seconds 1]

A sender process, which does nothing else, writes one prepared burst of
demodulator data records (8192 samples each) again and again, as a whole
per send call, into two connections: the qvPython client's, behind a proxy
that passes the handshake and the requests through to the data-server
simulator (a process of its own), and the raw readers'. The timestamps
repeat with every burst: the poll runs without loss detection. The three
readers take turns for `--seconds` each over `--rounds` rounds, the two raw
ones on the same connection, and the medians are printed. A reader that is
not measuring leaves its connection alone, so the sender waits on it. The
raw reader also runs filling the arrays of its previous poll again
("arrays kept"), which shows what fresh memory for each poll costs.

After each turn, untimed, the timestamps of what the poll and the raw reader
took must continue one another: every sample once and in order, or the
script stops with an error. The kept arrays are refilled by the next poll,
so that reader checks each poll with its clock stopped."""

import argparse
import os
import queue
import re
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(os.path.dirname(HERE), "simulator")
HEADER = struct.Struct("<HHIHH")
RECORD = struct.Struct("<HIH")
PATH = b"/dev8/demods/0/sample"
SAMPLES_PER_RECORD = 8192
RECORDS_PER_BURST = 64
TICKS_PER_SAMPLE = 100
POLL_SECONDS = 0.05
# The client library's socket buffers; the raw readers get the same.
SOCKET_BUFFER = 1 << 20
# Raw reads go into buffers of this many whole records.
RECORDS_PER_READ = 4
BURST_SAMPLES = RECORDS_PER_BURST * SAMPLES_PER_RECORD


def demod_dtype():
    sys.path.insert(0, SIMULATOR)
    from qvsim import DEMOD
    return DEMOD


def record_dtype():
    head = HEADER.size + RECORD.size + len(PATH)
    return np.dtype([("head", "V%d" % head), ("samples", demod_dtype(), SAMPLES_PER_RECORD)])


def burst():
    """RECORDS_PER_BURST data records with increasing timestamps, as bytes."""
    records = np.zeros(RECORDS_PER_BURST, record_dtype())
    head = HEADER.pack(15, 0, records.itemsize, 0, 0) + RECORD.pack(3, SAMPLES_PER_RECORD, len(PATH)) + PATH
    records["head"] = np.frombuffer(head, records.dtype["head"])
    samples = records["samples"]
    samples["x"] = np.cos(np.arange(SAMPLES_PER_RECORD) * 1e-3)
    samples["y"] = np.sin(np.arange(SAMPLES_PER_RECORD) * 1e-3)
    samples["timestamp"] = np.arange(samples.size, dtype=np.uint64).reshape(samples.shape) * TICKS_PER_SAMPLE
    return records.tobytes()


# The sender process.

def send_waiting(sock, blocks, wait):
    """Sends the server's blocks waiting in `blocks`, after up to `wait`
    seconds for the first; False once the server has gone (None)."""
    try:
        block = blocks.get(timeout=wait) if wait else blocks.get_nowait()
        while block is not None:
            sock.sendall(block)
            block = blocks.get_nowait()
    except queue.Empty:
        return True
    sock.shutdown(socket.SHUT_RDWR)
    return False


def stream(sock, data, blocks=None, streaming=None):
    """Writes `data` again and again until the peer goes away. With
    `blocks`, the connection's only writer: the server's blocks go as they
    come until `streaming` is set, then before each burst, so that a reply
    waits for one burst at most (behind a lock that each burst took again
    at once, a reply once waited more than 10 s)."""
    try:
        while True:
            if blocks is not None and not send_waiting(sock, blocks, 0 if streaming.is_set() else 0.05):
                return
            if blocks is None or streaming.is_set():
                sock.sendall(data)
    except OSError:
        pass


def forward_blocks(f, blocks):
    """Whole blocks from the reader f into the queue `blocks`, so that none
    is cut by a burst; None after the last."""
    try:
        while True:
            head = f.read(HEADER.size)
            if len(head) < HEADER.size:
                break
            blocks.put(head + f.read(HEADER.unpack(head)[2] - HEADER.size))
    except OSError:
        pass
    blocks.put(None)


def pump(src, dst):
    try:
        while True:
            data = src.recv(1 << 16)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


def accept(s):
    conn, _ = s.accept()
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 * SOCKET_BUFFER)
    return conn


def sender(simulator_port):
    data = burst()
    proxy, raw = listener(), listener()
    print(proxy.getsockname()[1], raw.getsockname()[1], flush=True)

    client = accept(proxy)
    upstream = socket.create_connection(("127.0.0.1", simulator_port))
    from_server = upstream.makefile("rb")
    client.sendall(from_server.readline())
    blocks, streaming = queue.Queue(), threading.Event()
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    threading.Thread(target=forward_blocks, args=(from_server, blocks), daemon=True).start()
    writer = threading.Thread(target=stream, args=(client, data, blocks, streaming), daemon=True)
    writer.start()

    reader = accept(raw)
    threading.Thread(target=stream, args=(reader, data), daemon=True).start()
    sys.stdin.readline()
    streaming.set()
    writer.join()


# The readers. Each measures for about `seconds` and returns samples/s.

class SampleOrder:
    """The samples a reader took, as one stream of the sender's repeated
    bursts: each sample once and in order, told by its timestamp."""

    def __init__(self, reader, first=None):
        self.reader = reader
        self.next = first

    def check(self, timestamps):
        """Checks the timestamps of the samples taken since the last check."""
        timestamps = np.concatenate(timestamps) if timestamps else np.empty(0, np.uint64)
        if not len(timestamps):
            return
        if self.next is None:
            self.next = int(timestamps[0]) // TICKS_PER_SAMPLE
            if self.next % SAMPLES_PER_RECORD:
                raise SystemExit("%s: the first sample has timestamp %d, not the start of a record"
                                 % (self.reader, timestamps[0]))
        expected = (self.next + np.arange(len(timestamps), dtype=np.uint64)) % BURST_SAMPLES * TICKS_PER_SAMPLE
        wrong = np.flatnonzero(timestamps != expected)
        if len(wrong):
            i = wrong[0]
            raise SystemExit("%s: sample %d of %d has timestamp %d, not %d: samples lost, repeated or out of order"
                             % (self.reader, i, len(timestamps), timestamps[i], expected[i]))
        self.next = (self.next + len(timestamps)) % BURST_SAMPLES

class PollReader:
    def __init__(self, port, control):
        import qvPython
        self.daq = qvPython.qvDAQServer("127.0.0.1", port, 6)
        control.write(b"stream\n")
        control.flush()
        self.key = PATH.decode()
        # The stream starts with the first sample of a burst.
        self.order = SampleOrder("qvDAQServer.poll", first=0)
        self.order.check(self.timestamps(self.daq.poll(POLL_SECONDS, 100, 0, True)))

    def timestamps(self, data):
        return [data[self.key]["timestamp"]] if self.key in data else []

    def rate(self, seconds):
        samples, taken, start = 0, [], time.perf_counter()
        while time.perf_counter() - start < seconds:
            data = self.daq.poll(POLL_SECONDS, 100, 0, True)
            samples += len(data[self.key]["x"])
            taken += self.timestamps(data)
        elapsed = time.perf_counter() - start
        self.order.check(taken)
        return samples / elapsed

    def close(self):
        self.daq.disconnect()


def grown(a, n, size):
    """An array of `size` elements that starts with a[:n]."""
    b = np.empty(size, a.dtype)
    b[:n] = a[:n]
    return b


class RawReaders:
    """The raw reader and the bare loop on one connection; both keep count of
    the bytes taken, so that the raw reader starts at a record boundary."""

    def __init__(self, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SOCKET_BUFFER)
        self.sock.connect(("127.0.0.1", port))
        self.dtype = record_dtype()
        self.taken = 0
        self.scratch = bytearray(RECORDS_PER_READ * self.dtype.itemsize)
        self.capacity = 0
        self.pending = b""
        self.kept = None

    def bare_rate(self, seconds):
        view = memoryview(self.scratch)
        taken, start = 0, time.perf_counter()
        end = start + seconds
        while time.perf_counter() < end:
            taken += self.sock.recv_into(view)
        elapsed = time.perf_counter() - start
        self.taken += taken
        return taken / self.dtype.itemsize * SAMPLES_PER_RECORD / elapsed

    def _skip_to_record(self):
        view = memoryview(self.scratch)
        rest = -self.taken % self.dtype.itemsize
        while rest:
            n = self.sock.recv_into(view[:rest])
            rest -= n
            self.taken += n
        self.pending = b""

    def _poll(self, seconds, kept):
        """One poll's worth: a contiguous array per field, filled from the
        read buffer each time it is full, while its bytes are in the cache.
        New arrays for each poll, as poll returns, unless `kept`: then the
        arrays of the previous poll are filled again."""
        fields = self.dtype["samples"].base.names
        if kept and self.kept:
            out = self.kept
        else:
            out = {name: np.empty(max(self.capacity, SAMPLES_PER_RECORD), self.dtype["samples"].base[name])
                   for name in fields}
        buffer = np.empty(len(self.scratch), np.uint8)
        view = memoryview(buffer)
        filled = len(self.pending)
        buffer[:filled] = np.frombuffer(self.pending, np.uint8)
        n, end = 0, time.perf_counter() + seconds
        while time.perf_counter() < end:
            k = self.sock.recv_into(view[filled:])
            filled += k
            self.taken += k
            if filled < len(buffer) and time.perf_counter() < end:
                continue
            whole = filled // self.dtype.itemsize
            samples = np.frombuffer(buffer, self.dtype, whole)["samples"]
            count = whole * SAMPLES_PER_RECORD
            if n + count > len(out["x"]):
                size = max(2 * len(out["x"]), n + count)
                out = {name: grown(a, n, size) for name, a in out.items()}
            for name in fields:
                out[name][n:n + count].reshape(samples.shape)[...] = samples[name]
            n += count
            rest = filled - whole * self.dtype.itemsize
            buffer[:rest] = buffer[filled - rest:filled]
            filled = rest
        self.capacity = n
        self.pending = buffer[:filled].tobytes()
        if kept:
            self.kept = out
        return {name: a[:n] for name, a in out.items()}

    def raw_rate(self, seconds, kept=False):
        """The bare loop took bytes before: the samples continue from the
        next whole record on."""
        self._skip_to_record()
        order = SampleOrder("raw socket+numpy" + (", arrays kept" if kept else ""))
        if kept:
            samples, elapsed = 0, 0.0
            while elapsed < seconds:
                start = time.perf_counter()
                data = self._poll(POLL_SECONDS, kept)
                elapsed += time.perf_counter() - start
                samples += len(data["x"])
                order.check([data["timestamp"]])
            return samples / elapsed
        samples, taken, start = 0, [], time.perf_counter()
        while time.perf_counter() - start < seconds:
            data = self._poll(POLL_SECONDS, kept)
            samples += len(data["x"])
            taken.append(data["timestamp"])
        elapsed = time.perf_counter() - start
        order.check(taken)
        return samples / elapsed

    def close(self):
        self.sock.close()


def start_simulator():
    proc = subprocess.Popen([sys.executable, "-m", "qvsim", "--port", "0", "--control-port", "0", "--exit-on-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=SIMULATOR))
    m = re.match(r"qvsim listening on 127\.0\.0\.1:(\d+) control (\d+)", proc.stdout.readline().decode())
    return proc, int(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=7, help="turns of each reader")
    ap.add_argument("--seconds", type=float, default=1.0, help="measuring time of each turn")
    ap.add_argument("--sender", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.sender is not None:
        sender(args.sender)
        return

    sim, sim_port = start_simulator()
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--sender", str(sim_port)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    rates = {"poll": [], "raw": [], "kept": [], "bare": []}
    try:
        proxy_port, raw_port = map(int, proc.stdout.readline().split())
        poller = PollReader(proxy_port, proc.stdin)
        raw = RawReaders(raw_port)
        readers = {"poll": poller.rate, "raw": raw.raw_rate, "kept": lambda s: raw.raw_rate(s, kept=True),
                   "bare": raw.bare_rate}
        # A first round, not counted, brings every buffer into use.
        for measure in readers.values():
            measure(args.seconds)
        for _ in range(args.rounds):
            for key, measure in readers.items():
                rates[key].append(measure(args.seconds))
        poller.close()
        raw.close()
    finally:
        proc.stdin.close()
        proc.wait(30)
        sim.stdin.close()
        sim.wait(30)
    median = {k: statistics.median(v) for k, v in rates.items()}
    sample_bytes = demod_dtype().itemsize
    names = {"poll": "qvDAQServer.poll", "raw": "raw socket+numpy", "kept": "raw, arrays kept",
             "bare": "bare recv_into"}
    for key, name in names.items():
        print("%-18s %.3g samples/s, %.0f MB/s (median of %d; %s)"
              % (name, median[key], median[key] * sample_bytes / 1e6, args.rounds,
                 " ".join("%.3g" % r for r in rates[key])))
    print("poll / raw        %.2f" % (median["poll"] / median["raw"]))
    print("raw / bare        %.2f" % (median["raw"] / median["bare"]))
    print("kept / bare       %.2f" % (median["kept"] / median["bare"]))


if __name__ == "__main__":
    main()
