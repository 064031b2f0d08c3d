"""Starts simulators by forking an interpreter that has them loaded.

A test that needs a simulator would otherwise start python3 -m qvsim, and
most of that start is importing numpy. The zygote imports the simulator
once, listens on a Unix socket and forks one child per request; a child
behaves exactly like python3 -m qvsim with the request's arguments.

    python3 -m qvsim.zygote start PATH   daemon listening on PATH (returns once it listens)
    python3 -m qvsim.zygote stop PATH    ends the daemon

A request is one connection: a JSON list of command-line arguments, sent
with the requester's standard input, output and error as three descriptors
(SCM_RIGHTS). The reply is the child's process id and a line feed. The
child runs with those descriptors as its own, so with --exit-on-eof it ends
when the requester closes its end of standard input, or dies.

The daemon also ends after an hour without requests, so an interrupted
test run leaves nothing behind for long."""

import json
import os
import signal
import socket
import sys
import time

from . import __main__ as command_line

IDLE_SECONDS = 3600


def request(path, arguments, fds):
    """Asks the zygote at `path` for a simulator with `arguments` whose standard
    input, output and error are `fds`; returns the child's process id. Raises
    OSError when no zygote answers."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        socket.send_fds(s, [json.dumps(arguments).encode()], list(fds))
        reply = b""
        while not reply.endswith(b"\n"):
            part = s.recv(64)
            if not part:
                raise OSError("the simulator zygote closed the request")
            reply += part
    return int(reply)


def _child(arguments, fds):
    for target, fd in enumerate(fds):
        os.dup2(fd, target)
        os.close(fd)
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    sys.stdin = open(0, "r", closefd=False)
    sys.stdout = open(1, "w", closefd=False)
    sys.stderr = open(2, "w", closefd=False)
    code = 1
    try:
        code = command_line.main(arguments)
    except SystemExit as e:
        code = e.code if isinstance(e.code, int) else 1
    except BaseException:
        import traceback
        traceback.print_exc()
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)


def serve(listener):
    # Children are reaped by the kernel; nobody waits for them here.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    listener.settimeout(IDLE_SECONDS)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        with conn:
            conn.settimeout(10)
            try:
                message, fds, _, _ = socket.recv_fds(conn, 65536, 3)
            except OSError:
                continue
            if message == b"stop":
                return
            try:
                arguments = json.loads(message)
                if len(fds) != 3 or not isinstance(arguments, list):
                    raise ValueError("three descriptors and a list of arguments expected")
            except ValueError:
                for fd in fds:
                    os.close(fd)
                continue
            pid = os.fork()
            if pid == 0:
                listener.close()
                conn.close()
                _child([str(a) for a in arguments], fds)
            for fd in fds:
                os.close(fd)
            try:
                conn.sendall(b"%d\n" % pid)
            except OSError:
                pass


def _alive(path):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(path)
        return True
    except OSError:
        return False


def start(path):
    """Starts the daemon unless one answers at `path` already."""
    if _alive(path):
        return 0
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(path)
    except OSError as e:
        # Not fatal: without a zygote every simulator starts its own interpreter.
        print("qvsim.zygote: cannot listen on %s: %s" % (path, e), file=sys.stderr)
        listener.close()
        return 0
    listener.listen(128)
    if os.fork() > 0:
        listener.close()
        return 0
    # Detached from the caller (a CTest fixture must not wait for it).
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    try:
        serve(listener)
    finally:
        listener.close()
        try:
            os.unlink(path)
        except OSError:
            pass
        os._exit(0)


def stop(path):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(path)
            s.sendall(b"stop")
    except OSError:
        pass
    deadline = time.monotonic() + 5
    while os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.01)
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 2 or argv[0] not in ("start", "stop"):
        print("usage: python3 -m qvsim.zygote start|stop PATH", file=sys.stderr)
        return 2
    return start(argv[1]) if argv[0] == "start" else stop(argv[1])


if __name__ == "__main__":
    sys.exit(main())
