"""A Python thread that counts in a loop beside a call: the longest pause
it saw while the block ran tells whether the call held up the other Python
threads (a call holding the interpreter lock stops the loop)."""

import threading
import time

# Another thread's loop may pause for a scheduler slice, not for the call.
STALL_BOUND = 0.1


class CounterLoop:
    """`longest` is the loop's longest step, from its first step on."""

    def __init__(self):
        self.longest = 0.0
        self._running = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        last = time.monotonic()
        self._running.set()
        while not self._stop.is_set():
            now = time.monotonic()
            self.longest = max(self.longest, now - last)
            last = now
            time.sleep(0.001)

    def __enter__(self):
        self._thread.start()
        self._running.wait()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
