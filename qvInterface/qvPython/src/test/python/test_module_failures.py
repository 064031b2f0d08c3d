"""A failure on a module's thread from Python against one simulator: a
refused FFT setting of the zoom FFT and scope modules is raised once by
whichever call comes next, polling calls and wait loops included; a load
that ends the device-settings thread is raised by one call after the
execute, never twice; two Python threads polling two modules each meet
their own failure once."""

import threading
import time

import pytest

import qvPython
from qvsim.process import SimulatorProcess

DEMOD = "/dev8/demods/0/sample"
WAVE = "/dev8/scopes/0/wave"
WINDOW_TEXT = "Unknown FFT window function."
MODE_TEXT = "Illegal mode setting for zoom FFT."
LIMIT = 20.0  # seconds a loop may wait for the failure on a loaded machine


@pytest.fixture(scope="module")
def sim():
    with SimulatorProcess() as s:
        s.stream_config(path=DEMOD, rate=20000.0)
        s.stream_config(path=WAVE, enabled=True, length=1000, interval=0.05)
        yield s


@pytest.fixture(scope="module")
def server(sim):
    return qvPython.qvDAQServer(sim.host, sim.port, 6)


def zoom_fft(server, name, value):
    """A measuring zoom FFT that is then given the refused setting, before its
    first spectrum of 4096 samples (205 ms) is complete."""
    module = server.zoomFFT()
    module.set([("device", "dev8"), ("bit", 12), ("endless", 1)])
    module.subscribe(DEMOD)
    module.execute()
    module.set(name, value)
    return module


def scope_fft(server, name, value, before=False):
    """A running scope module that is then given the refused setting (or is
    given it before it starts)."""
    module = server.scopeModule()
    module.set("mode", 3)
    module.subscribe(WAVE)
    if before:
        module.set(name, value)
    module.execute()
    if not before:
        module.set(name, value)
    return module


# The module, the refused setting, its text, and whether the module goes on
# measuring after the failure (the zoom FFT stops until the next execute).
REFUSED = [
    pytest.param(zoom_fft, "window", 4, WINDOW_TEXT, False, id="zoomFFT-window"),
    pytest.param(zoom_fft, "mode", 5, MODE_TEXT, False, id="zoomFFT-mode"),
    pytest.param(scope_fft, "fft/window", 4, WINDOW_TEXT, True, id="scope-fft/window"),
]

def finish_and_measure_again(module):
    # A finish that met no failure has stopped the measurement: an execute
    # starts it again, so the failure can still come.
    module.finish()
    module.execute()


# What a caller polls with, and the same call once more after the failure.
FIRST_CALLS = {
    "progress": (lambda m: m.progress(), lambda m: m.progress()),
    "finished": (lambda m: m.finished(), lambda m: m.finished()),
    "finish": (finish_and_measure_again, lambda m: m.finish()),
}


def first_raising(call, module):
    """Repeats `call` until it raises; its text."""
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            call(module)
        except RuntimeError as e:
            return str(e)
        assert time.monotonic() < deadline, "no failure raised"
        time.sleep(0.005)


@pytest.mark.parametrize("first", sorted(FIRST_CALLS))
@pytest.mark.parametrize("make, name, value, text, running", REFUSED)
def test_the_next_call_raises_the_refused_setting_once(server, make, name, value, text, running, first):
    module = make(server, name, value)
    try:
        poll, again = FIRST_CALLS[first]
        assert first_raising(poll, module) == text
        # Once: the same call and the others return normally after it.
        again(module)
        assert module.getInt(name) == value
        module.progress()
        if running and first != "finish":
            assert not module.finished()
        else:
            assert module.finished()
    finally:
        module.clear()


WAITS = {
    "progress": lambda module: module.progress()[0] < 1.0,
    "finished": lambda module: not module.finished(),
}


@pytest.mark.parametrize("wait", sorted(WAITS))
@pytest.mark.parametrize("make, name, value, text, running", REFUSED)
def test_a_wait_ends_with_the_failure(server, make, name, value, text, running, wait):
    # The scope's progress stays 1 from its first record on: a record taken
    # before the setting did would end the wait without a failure. Refused
    # from the start, the first record fails. (The zoom FFT's first spectrum
    # takes longer than the setting: given at the start, it would fail the
    # execute already.)
    module = scope_fft(server, name, value, before=True) if make is scope_fft else make(server, name, value)
    try:
        deadline = time.monotonic() + LIMIT
        with pytest.raises(RuntimeError) as raised:
            while WAITS[wait](module):
                assert time.monotonic() < deadline, "the wait ran out"
                time.sleep(0.005)
        assert str(raised.value) == text
    finally:
        module.clear()


def test_the_zoom_fft_measures_again_after_an_execute_with_a_window(server):
    module = zoom_fft(server, "window", 4)
    try:
        assert first_raising(lambda m: m.finished(), module) == WINDOW_TEXT
        module.set([("window", 1), ("endless", 0), ("loopcount", 1)])
        module.execute()
        deadline = time.monotonic() + LIMIT
        while not module.finished():
            assert time.monotonic() < deadline, "no spectrum"
            time.sleep(0.01)
        assert len(module.read(flat=True)[DEMOD]) == 1
    finally:
        module.clear()


def load_failure(folder):
    """The text of the failure of a load from `folder` (the library adds
    where it was raised)."""
    return ("Error during loading of settings: Exception: Settings file %s does not exist.\nSource: "
            % (folder / "nothing.xml"))


def missing_load(server, folder):
    module = server.deviceSettings()
    module.set([("device", "dev8"), ("path", str(folder)), ("filename", "nothing"), ("throwonerror", 1),
                ("command", "load")])
    return module


def test_a_load_that_ends_the_thread_is_raised_by_one_call_thirty_times(server, tmp_path):
    calls = [lambda m: m.finished(), lambda m: m.progress(), lambda m: m.getInt("throwonerror"),
             lambda m: m.subscribe("*")]
    for run in range(30):
        module = missing_load(server, tmp_path)
        try:
            module.execute()
            deadline = time.monotonic() + LIMIT
            raised = []
            n = 0
            while not raised:
                try:
                    calls[n % len(calls)](module)
                except RuntimeError as e:
                    raised.append(str(e))
                n += 1
                assert time.monotonic() < deadline, "run %d: no failure raised" % run
            assert len(raised) == 1 and raised[0].startswith(load_failure(tmp_path)), (run, raised)
            assert module.finished()
            module.subscribe("*")
            assert module.getInt("throwonerror") == 1
            module.execute()
            assert module.finished()
        finally:
            module.clear()


def test_two_threads_on_two_modules_each_meet_their_failure_once(server):
    modules = [zoom_fft(server, "window", 4), zoom_fft(server, "mode", 5)]
    raised = [[], []]

    def poll(i):
        deadline = time.monotonic() + LIMIT
        while not raised[i] and time.monotonic() < deadline:
            try:
                modules[i].progress()
                modules[i].finished()
            except RuntimeError as e:
                raised[i].append(str(e))
        # The calls after the failure return normally.
        for _ in range(20):
            modules[i].progress()
            modules[i].finished()

    try:
        threads = [threading.Thread(target=poll, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert raised == [[WINDOW_TEXT], [MODE_TEXT]]
    finally:
        for m in modules:
            m.clear()


def test_two_threads_share_the_failures_of_two_ended_threads_once_each(server, tmp_path):
    modules = [missing_load(server, tmp_path / "a"), missing_load(server, tmp_path / "b")]
    raised = []
    lock = threading.Lock()

    def poll(module):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            with lock:
                if len(raised) == 2:
                    return
            try:
                module.finished()
            except RuntimeError as e:
                with lock:
                    raised.append(str(e))

    try:
        for m in modules:
            # The first module's failure may come before the second execute:
            # it is that lookup's to raise, and the execute is made again.
            while True:
                try:
                    m.execute()
                    break
                except RuntimeError as e:
                    raised.append(str(e))
        threads = [threading.Thread(target=poll, args=(m,)) for m in modules]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        # A failure of an ended thread reaches the next call by handle,
        # whichever module it names: each is raised once, on either thread.
        assert len(raised) == 2, raised
        for folder in ("a", "b"):
            assert sum(text.startswith(load_failure(tmp_path / folder)) for text in raised) == 1, raised
        for m in modules:
            assert m.finished()
    finally:
        for m in modules:
            m.clear()
