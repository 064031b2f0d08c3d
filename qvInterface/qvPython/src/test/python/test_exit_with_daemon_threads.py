"""A program whose daemon threads are inside a call when its main thread
ends: it ends with its own exit status, never by a signal, within 1 s of
its last line, whatever call the threads are in (each program runs in a
process of its own against the simulator)."""

import concurrent.futures
import subprocess
import sys
import textwrap
import time

import pytest

RUNS = 5
EXIT_BOUND = 1.0
STATUS = 7

PROGRAM = textwrap.dedent("""
    import sys, threading, time
    import numpy as np
    import qvPython

    host, port, case, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    DEMOD = "/dev8/demods/0/sample"
    FREQ = "/dev8/oscs/0/freq"
    daq = qvPython.qvDAQServer(host, port, 6)
    daq.subscribe(DEMOD)
    sweeper = daq.sweep()
    wave = np.zeros(200000)

    def holder():
        while True:
            daq.poll(5.0, 100, 0, True)

    CALLS = {
        "poll": lambda: daq.poll(5.0, 100, 0, True),
        "get": lambda: daq.getDouble(FREQ),
        "set": lambda: daq.setDouble(FREQ, 1000.0),
        "setVector": lambda: daq.setVector("/dev8/awgs/0/waveform/waves/0", wave),
        "read": lambda: sweeper.read(True),
        # Behind the holder's long poll: every call waits for the turn.
        "turn": lambda: daq.getDouble(FREQ),
    }
    started = [threading.Event() for _ in range(count)]

    def loop(call, event):
        while True:
            event.set()
            call()

    if case == "turn":
        threading.Thread(target=holder, daemon=True).start()
        time.sleep(0.2)
    for event in started:
        threading.Thread(target=loop, args=(CALLS[case], event), daemon=True).start()
    for event in started:
        event.wait()
    time.sleep(0.3)
    print(time.monotonic(), flush=True)
    sys.exit(%d)
""" % STATUS)


def run_program(sim, case, count):
    return subprocess.Popen([sys.executable, "-c", PROGRAM, sim.host, str(sim.port), case, str(count)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def outcome(process):
    """(exit status, seconds from the last line to the end, stderr); the
    last line prints the monotonic clock, which all processes share."""
    try:
        line = process.stdout.readline()
        process.wait(timeout=30)
        ended = time.monotonic()
    finally:
        process.kill()
    errors = process.stderr.read()
    assert line, errors
    return process.returncode, ended - float(line), errors


@pytest.mark.parametrize("count", [1, 2, 3])
@pytest.mark.parametrize("case", ["poll", "get", "set", "setVector", "read", "turn"])
def test_daemon_threads_inside_a_call_let_the_program_end_with_its_own_status(sim, case, count):
    processes = [run_program(sim, case, count) for _ in range(RUNS)]
    with concurrent.futures.ThreadPoolExecutor(RUNS) as pool:
        results = list(pool.map(outcome, processes))
    for status, seconds, errors in results:
        assert status == STATUS, errors
        assert seconds < EXIT_BOUND, errors
        assert "terminate" not in errors
