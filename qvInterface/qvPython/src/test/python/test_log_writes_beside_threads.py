"""File and stderr work of one thread never stalls the other Python threads:
logOn opening a file that blocks, writeDebugLog and records logged with the
interpreter lock held while stderr is a pipe nobody reads."""

import json
import os
import subprocess
import sys
import time

import pytest

from stall_counter import CounterLoop
from test_module_factory_warnings import run_beside_full_pipe

PROGRAM = os.path.join(os.path.dirname(__file__), "stalled_stderr_program.py")
# Far below the stalls (1.5 s, 2 s), with room for a loaded machine.
LONGEST_PAUSE = 0.5


def test_logon_opening_a_fifo_without_reader_leaves_other_threads_running(server, tmp_path):
    fifo = tmp_path / "commands.log"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["sh", "-c", 'sleep 1.5; cat "$0" > /dev/null', str(fifo)])
    start = time.monotonic()
    try:
        with CounterLoop() as counter:
            server.logOn(0xFFFFFFFF, str(fifo))
            opened = time.monotonic() - start
            server.getDouble("/dev8/oscs/0/freq")
            server.logOff()
    finally:
        reader.wait(10)
    assert opened >= 1.0
    assert counter.longest < LONGEST_PAUSE


@pytest.mark.parametrize("kind", ["writeDebugLog", "held"])
def test_log_records_to_a_stalled_stderr_leave_other_threads_running(sim, kind):
    process = subprocess.Popen([sys.executable, PROGRAM, sim.host, str(sim.port), kind],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(2.0)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, err.decode()[-3000:]
    assert err.count(b"a long record") == 100
    if kind == "held":
        assert err.count(b"Use of arguments during module creation is deprecated") == 20
    assert json.loads(out.decode().splitlines()[-1])["longest"] < LONGEST_PAUSE



# setDebugLevel starts the log. Where its directory cannot be made (a file
# stands at each name it tries), it says so on stderr, which here is a full
# pipe that nobody reads for its first second.
SET_DEBUG_LEVEL = r"""
import json, sys, threading, time
import qvPython
kind, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
target = qvPython.qvDAQServer(host, port, 6) if kind == "qvDAQServer" else qvPython.qvDiscovery()
ticks, done = [], threading.Event()
def count():
    while not done.is_set():
        ticks.append(time.monotonic())
        time.sleep(0.002)
counter = threading.Thread(target=count)
counter.start()
time.sleep(0.05)
print("calling", flush=True)
start = time.monotonic()
target.setDebugLevel(3)
end = time.monotonic()
done.set()
counter.join()
stamps = [start] + [t for t in ticks if start <= t <= end] + [end]
print(json.dumps({"call": end - start, "stall": max(b - a for a, b in zip(stamps, stamps[1:]))}), flush=True)
"""


@pytest.mark.parametrize("kind, name", [("qvDAQServer", "qvPython"), ("qvDiscovery", "qvPythonDiscovery")])
def test_set_debug_level_writing_to_a_stalled_stderr_leaves_other_threads_running(sim, tmp_path, kind, name):
    user = "stalled%d" % os.getpid()
    blocked = "/tmp/%sLog_%s" % (name, user)
    open(blocked, "w").close()
    (tmp_path / (name + "Log")).write_text("")
    try:
        status, report, err = run_beside_full_pipe(
            [sys.executable, "-c", SET_DEBUG_LEVEL, kind, sim.host, str(sim.port)], "stderr", cwd=tmp_path,
            env=dict(os.environ, USER=user))
    finally:
        os.remove(blocked)
    assert status == 0, err.decode(errors="replace")[-3000:]
    result = json.loads(report.splitlines()[-1])
    assert result["call"] > 0.5, "the warning never waited on the pipe"
    assert result["stall"] < 0.1
    assert b"Will not be able to create the log file." in err
