"""Reading the precompensation advisor's waves and waiting for the changes
its thread makes."""

import time

import numpy as np

WAVES = ("initialwave", "forwardwave", "backwardwave")


def wave(module, name):
    """(grid, x, y) of one output wave."""
    path = "wave/output/" + name
    record = module.get(path, flat=True)["/" + path][0]
    return record["grid"], record["x"], record["y"]


def vector(module, path):
    return module.get(path, flat=True)["/" + path][0]["vector"]


def wait_for(condition, limit=10.0, what="condition"):
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


# What a get meets when the sets before it take the module thread longer
# than the module's request time-out; the thread goes on computing.
SET_TIMEOUT = "Timeout during set in precompensationAdvisor module."


def applied(module, limit=120.0):
    """Returns once the module thread has applied the sets made so far.
    Waves of millions of samples can take a loaded machine longer to
    compute than a get waits for them; a later get waits for them again."""
    deadline = time.monotonic() + limit
    while True:
        try:
            module.getInt("latency/enable")
            return
        except RuntimeError as e:
            if str(e) != SET_TIMEOUT or time.monotonic() > deadline:
                raise


def settle(module):
    """Returns once the module thread has ended the run step it was in (a
    queued set, changing nothing, makes the next get wait for the thread),
    so that what a device change set off has run to its end."""
    module.set("latency/enable", module.getInt("latency/enable"))
    module.getInt("latency/enable")


def wait_for_wave(module, x, limit=10.0):
    """Waits until the initial wave holds the values `x` and the module
    has computed the waves from it."""
    wait_for(lambda: np.array_equal(wave(module, "initialwave")[1], x), limit, "initial wave %r" % (x[:4],))
    settle(module)
