"""File and stderr work of one thread never stalls the other Python threads:
logOn opening a file that blocks, writeDebugLog and records logged with the
interpreter lock held while stderr is a pipe nobody reads."""

import json
import os
import subprocess
import sys
import threading
import time

import pytest

PROGRAM = os.path.join(os.path.dirname(__file__), "stalled_stderr_program.py")
# Far below the stalls (1.5 s, 2 s), with room for a loaded machine.
LONGEST_PAUSE = 0.5


def test_logon_opening_a_fifo_without_reader_leaves_other_threads_running(server, tmp_path):
    fifo = tmp_path / "commands.log"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["sh", "-c", 'sleep 1.5; cat "$0" > /dev/null', str(fifo)])
    stop = threading.Event()
    longest = [0.0]

    def count():
        last = time.monotonic()
        while not stop.is_set():
            now = time.monotonic()
            longest[0] = max(longest[0], now - last)
            last = now
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    start = time.monotonic()
    try:
        server.logOn(0xFFFFFFFF, str(fifo))
        opened = time.monotonic() - start
        server.getDouble("/dev8/oscs/0/freq")
        server.logOff()
    finally:
        stop.set()
        counter.join()
        reader.wait(10)
    assert opened >= 1.0
    assert longest[0] < LONGEST_PAUSE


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
