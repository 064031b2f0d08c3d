#!/usr/bin/python3
"""Demodulator samples per second that the data-server simulator streams to
one raw-socket reader on loopback.

    /usr/bin/python3 bench/sim_stream_rate.py [--rate 5e6] [--seconds 5] [--demods 1]

Starts the simulator as a process of its own, subscribes the demodulator
streams, reads for the given time and prints samples/s, MB/s and the
samples lost (gaps in the timestamps)."""

import argparse
import json
import os
import re
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(os.path.dirname(HERE), "simulator")
HEADER = struct.Struct("<HHIHH")
RECORD = struct.Struct("<HIH")


def control(port):
    sock = socket.create_connection(("127.0.0.1", port))
    f = sock.makefile("rwb")

    def call(cmd, **args):
        f.write(json.dumps({"id": 1, "cmd": cmd, "args": args}).encode() + b"\n")
        f.flush()
        reply = json.loads(f.readline())
        if not reply["ok"]:
            raise RuntimeError(reply["error"])
        return reply["result"]
    return call


def block(msg_type, tag, path):
    p = path.encode()
    return HEADER.pack(msg_type, 0, 14 + len(p), tag, 0) + struct.pack("<H", len(p)) + p


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rate", type=float, default=5e6, help="samples per second of each stream")
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--demods", type=int, default=1, help="number of demodulator streams (1 to 4)")
    args = ap.parse_args()

    proc = subprocess.Popen([sys.executable, "-m", "qvsim", "--port", "0", "--control-port", "0", "--exit-on-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=SIMULATOR))
    try:
        m = re.match(r"qvsim listening on 127\.0\.0\.1:(\d+) control (\d+)", proc.stdout.readline().decode())
        port, call = int(m.group(1)), control(int(m.group(2)))
        paths = ["/dev8/demods/%d/sample" % i for i in range(args.demods)]
        for p in paths:
            call("stream_config", path=p, rate=args.rate)
        dt = round(60e6 / args.rate)

        sock = socket.create_connection(("127.0.0.1", port))
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        f = sock.makefile("rb")
        f.readline()
        sock.sendall(b"proto bin v4 r1\n")
        f.close()
        buf = bytearray(sock.recv(12))
        for i, p in enumerate(paths):
            sock.sendall(block(11, i + 1, p))

        samples, nbytes, lost = 0, 0, 0
        last = {}
        view = bytearray(8 << 20)
        start = None
        while True:
            n = sock.recv_into(view)
            if n == 0:
                raise RuntimeError("simulator closed the connection")
            buf += view[:n]
            pos = 0
            while len(buf) - pos >= 12:
                t, _, length, tag, _ = HEADER.unpack_from(buf, pos)
                if len(buf) - pos < length:
                    break
                if t == 15 and tag == 0:
                    vt, count, plen = RECORD.unpack_from(buf, pos + 12)
                    data = pos + 20 + plen
                    first_ts = struct.unpack_from("<Q", buf, data)[0]
                    last_ts = struct.unpack_from("<Q", buf, data + 64 * (count - 1))[0]
                    key = bytes(buf[pos + 20:data])
                    if start is None:
                        start = time.perf_counter()
                    else:
                        samples += count
                        nbytes += length
                        if key in last:
                            lost += (first_ts - last[key]) // dt - 1
                    last[key] = last_ts
                pos += length
            del buf[:pos]
            if start is not None and time.perf_counter() - start >= args.seconds:
                break
        elapsed = time.perf_counter() - start
        print("streams %d, requested %.3g samples/s each" % (args.demods, args.rate))
        print("received %d samples in %.2f s: %.3g samples/s, %.1f MB/s, %d samples lost"
              % (samples, elapsed, samples / elapsed, nbytes / elapsed / 1e6, lost))
        sock.close()
    finally:
        proc.stdin.close()
        proc.wait(10)


if __name__ == "__main__":
    main()
