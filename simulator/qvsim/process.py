"""The simulator as a process of its own, driven over its control port.

For clients that keep the Python interpreter lock while they wait for the
server, which a simulator running in their own process could not answer
meanwhile, and for tests that stall the data server (SIGSTOP to `pid`).

    with SimulatorProcess() as sim:            # python3 -m qvsim, free ports
        sim.port
        sim.inject(action="error", msg_type=4, code=0x8013)
        sim.received(type=8, path="/dev8/oscs/0/freq")

Every control command of qvsim.control is a method taking its arguments as
keywords; results come in their JSON form (bytes as hex strings).

Where QV_SIMULATOR_ZYGOTE names the socket of a running qvsim.zygote (CTest
starts one for the test run), the process is forked from it, which spares
the interpreter's start and numpy's import; it behaves the same."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from . import zygote

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class SimulatorProcess:
    """`options` are command-line options of python3 -m qvsim, e.g.
    ("--log-stream-bytes",)."""

    def __init__(self, *options):
        self.options = list(options)
        self.host = "127.0.0.1"
        self.port = None
        self._proc = None
        self._zygote_pid = None
        self._stdin = None
        self._stdout = None
        self._control = None
        self._lock = threading.Lock()
        self._next_id = 0

    def start(self):
        arguments = ["--port", "0", "--control-port", "0", "--exit-on-eof"] + self.options
        zygote_path = os.environ.get("QV_SIMULATOR_ZYGOTE")
        if zygote_path and self._start_from_zygote(zygote_path, arguments):
            line = self._stdout.readline().decode()
        else:
            env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")])))
            self._proc = subprocess.Popen([sys.executable, "-m", "qvsim"] + arguments,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
            self._stdin, self._stdout = self._proc.stdin, self._proc.stdout
            line = self._stdout.readline().decode()
        m = re.match(r"qvsim listening on 127\.0\.0\.1:(\d+) control (\d+)", line)
        if m is None:
            self.stop()
            raise RuntimeError("simulator did not start: %r" % line)
        self.port = int(m.group(1))
        self._control = socket.create_connection((self.host, int(m.group(2)))).makefile("rwb")
        return self

    def _start_from_zygote(self, path, arguments):
        """Forks the simulator from the test run's zygote (qvsim.zygote);
        False when none answers."""
        child_in, self_in = os.pipe()
        self_out, child_out = os.pipe()
        try:
            self._zygote_pid = zygote.request(path, arguments, [child_in, child_out, 2])
        except OSError:
            for fd in (child_in, self_in, self_out, child_out):
                os.close(fd)
            return False
        os.close(child_in)
        os.close(child_out)
        self._stdin = os.fdopen(self_in, "wb")
        self._stdout = os.fdopen(self_out, "rb")
        return True

    @property
    def pid(self):
        """The simulator's process id (to stop and continue it)."""
        return self._proc.pid if self._proc is not None else self._zygote_pid

    def stop(self):
        if self._control is not None:
            self._control.close()
        self._stdin.close()
        if self._proc is not None:
            try:
                self._proc.wait(10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
            return
        # Forked by the zygote, which reaps it: it is gone once signalling fails.
        self._stdout.close()
        deadline = time.monotonic() + 10
        try:
            while True:
                os.kill(self._zygote_pid, signal.SIGKILL if time.monotonic() > deadline else 0)
                time.sleep(0.005)
        except ProcessLookupError:
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def call(self, cmd, **args):
        with self._lock:
            self._next_id += 1
            self._control.write(json.dumps({"id": self._next_id, "cmd": cmd, "args": args}).encode() + b"\n")
            self._control.flush()
            reply = json.loads(self._control.readline())
        if not reply["ok"]:
            raise RuntimeError(reply["error"])
        return reply["result"]

    def __getattr__(self, cmd):
        if cmd.startswith("_"):
            raise AttributeError(cmd)
        return lambda **args: self.call(cmd, **args)
