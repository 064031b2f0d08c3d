"""A program whose stderr is a pipe that the test leaves unread for a while:
it logs while a counter thread runs and prints the counter's longest pause
as one JSON line.

    python3 stalled_stderr_program.py <host> <port> <writeDebugLog|held>
"""

import json
import sys
import threading
import time
import warnings

import qvPython
from stall_counter import CounterLoop

RECORD = "a long record " + "x" * 2000


def main(host, port, kind):
    warnings.simplefilter("ignore")
    daq = qvPython.qvDAQServer(host, int(port), 6)
    daq.setDebugLevel(3)
    with CounterLoop() as counter:
        run(daq, kind)
    print(json.dumps({"longest": counter.longest}))


def run(daq, kind):
    if kind == "writeDebugLog":
        for _ in range(100):
            daq.writeDebugLog(4, RECORD)
    else:
        # The filler stalls in its write once the pipe is full; the records
        # of the calls after it come while it stalls.
        filler = threading.Thread(target=lambda: [daq.writeDebugLog(4, RECORD) for _ in range(100)])
        filler.start()
        time.sleep(0.3)
        for _ in range(20):
            daq.sweep(1000).clear()
        filler.join()


if __name__ == "__main__":
    main(*sys.argv[1:])
