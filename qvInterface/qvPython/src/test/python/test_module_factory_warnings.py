"""The warnings of the module factories' old overloads on the process's own
standard output: a stdout that nobody reads holds up only the calling
thread, and the text arrives whole once the reader drains the pipe."""

import fcntl
import json
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

ARGUMENTS = "Warning: Use of arguments during module creation is deprecated, timeout value ignored.\n"
PARAMETERS = "         For duration and flags set 'buffersize' and 'flags' params on the created module.\n"

CHILD = textwrap.dedent("""
    import json, sys, threading, time, warnings
    import qvPython

    daq = qvPython.qvDAQServer(sys.argv[1], int(sys.argv[2]), 6)
    ticks, done = [], threading.Event()

    def count():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.05)
    sys.stderr.write("calling\\n")
    sys.stderr.flush()
    start = time.monotonic()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        module = eval(sys.argv[3], {"daq": daq})
    end = time.monotonic()
    done.set()
    counter.join()
    stamps = [start] + [t for t in ticks if start <= t <= end] + [end]
    sys.stderr.write(json.dumps({
        "stall": max(b - a for a, b in zip(stamps, stamps[1:])), "call": end - start,
        "module": type(module).__name__,
        "warnings": [(w.category.__name__, str(w.message)) for w in caught]}) + "\\n")
""")


def full_pipe():
    """A pipe whose buffer is full, its write end blocking again; the filler
    written into it."""
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    try:
        while True:
            filled += os.write(write_end, b"x")
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags)
    return read_end, write_end, filled


def drain(fd, into):
    while chunk := os.read(fd, 65536):
        into += chunk


def run_beside_full_pipe(args, into, **popen):
    """Runs the child `args` with its `into` stream ("stdout" or "stderr") a
    full pipe that nobody reads until the child says "calling" on its other
    stream, and one second after; then the pipe is drained. Returns the
    child's exit status, what it wrote to its other stream after "calling",
    and what came through the pipe after the filler."""
    read_end, write_end, filled = full_pipe()
    other = "stderr" if into == "stdout" else "stdout"
    child = subprocess.Popen(args, text=True, **{into: write_end, other: subprocess.PIPE}, **popen)
    os.close(write_end)
    out = bytearray()
    reader = threading.Thread(target=drain, args=(read_end, out))
    try:
        assert getattr(child, other).readline() == "calling\n"
        # The child's write waits on the full pipe this long.
        time.sleep(1.0)
        reader.start()
        report = child.communicate(timeout=60)[1 if other == "stderr" else 0]
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        if reader.ident:
            reader.join(10)
        os.close(read_end)
    assert bytes(out[:filled]) == b"x" * filled
    return child.returncode, report, bytes(out[filled:])


@pytest.mark.parametrize("call, module, text", [
    ("daq.sweep(500)", "SweeperModule", ARGUMENTS),
    # With logging off, the first line is written twice.
    ("daq.record(2.0, 500)", "RecorderModule", ARGUMENTS + ARGUMENTS + PARAMETERS),
], ids=["sweep", "record"])
def test_a_full_stdout_holds_up_only_the_calling_thread(sim, tmp_path, call, module, text):
    env = dict(os.environ, HOME=str(tmp_path))
    status, report, text_out = run_beside_full_pipe([sys.executable, "-c", CHILD, sim.host, str(sim.port), call],
                                                    "stdout", env=env)
    assert status == 0, report
    result = json.loads(report.splitlines()[-1])
    assert result["call"] > 0.5, "the write never waited on the pipe"
    assert result["stall"] < 0.1
    assert result["module"] == module
    assert ["DeprecationWarning", ARGUMENTS.rstrip("\n")] in result["warnings"]
    assert text_out == text.encode()
