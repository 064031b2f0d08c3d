"""The end of a qvDAQServer object and disconnect() while a module thread
waits inside a request: the interpreter runs on in other threads, the
stopped module ends its request instead of waiting for the server, Ctrl-C
ends the wait for a module that ignores its stop (also at the interactive
prompt), and a program whose server stopped answering ends soon after its
last line."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import qvPython
from stall_counter import STALL_BOUND, CounterLoop
from test_call_turns import held_back_read
from test_interrupt import BOUND, FREQ1, interrupted, stalled
from test_sweeper import DEMOD, OSC

ECHO_HELD = 8.0


def sweeper_in_a_request(sim):
    """A server object and its sweeper, whose thread waits for an echo the
    simulator holds back for 8 s."""
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
    count = len(sim.sessions())
    sweeper = daq.sweep()
    session = sim.wait_session(count=count + 1)
    held_back_read(sim, sweeper, delay=ECHO_HELD)
    return daq, sweeper, session


@pytest.mark.parametrize("cleared", [False, True], ids=["module running", "module cleared first"])
@pytest.mark.parametrize("ending", ["del daq", "daq = None"])
def test_ending_a_server_object_with_a_module_in_a_request_stalls_no_thread(sim, ending, cleared):
    daq, sweeper, session = sweeper_in_a_request(sim)
    with CounterLoop() as counter:
        start = time.monotonic()
        if cleared:
            sweeper.clear()
        if ending == "del daq":
            del daq
        else:
            daq = None
        took = time.monotonic() - start
        sim.wait_closed(session=session, timeout=2.0)
    assert counter.longest < STALL_BOUND
    assert took < 1.0, "the stopped module waited for the held-back echo"
    with pytest.raises(RuntimeError, match="^Main qvPython interface was removed"):
        sweeper.read(True)
    sim.clear_faults()
    fresh = qvPython.qvDAQServer(sim.host, sim.port, 6)
    fresh.setDouble(FREQ1, 999.0)
    assert fresh.getDouble(FREQ1) == 999.0


def test_disconnect_with_a_module_in_a_request_ends_it_and_a_later_connect_works(sim):
    daq, sweeper, session = sweeper_in_a_request(sim)
    with CounterLoop() as counter:
        start = time.monotonic()
        daq.disconnect()
        took = time.monotonic() - start
    assert counter.longest < STALL_BOUND
    assert took < 1.0
    sim.wait_closed(session=session, timeout=2.0)
    with pytest.raises(RuntimeError, match="^Illegal handle.$"):
        sweeper.read(True)
    sim.clear_faults()
    daq.connect()
    daq.setDouble(FREQ1, 998.0)
    assert daq.getDouble(FREQ1) == 998.0


def settings_module_held_in_a_fifo(daq, directory):
    """A device-settings module whose thread is held opening a FIFO for its
    load, a wait no stop ends; the FIFO's path."""
    fifo = os.path.join(str(directory), "held.xml")
    os.mkfifo(fifo)
    module = daq.deviceSettings()
    module.set([("device", "dev8"), ("path", str(directory)), ("filename", "held"), ("command", "load")])
    module.execute()
    time.sleep(0.3)
    return module, fifo


def release(fifo):
    """Lets the held open return: a writer comes and goes."""
    os.close(os.open(fifo, os.O_WRONLY))


def test_disconnect_ends_at_ctrl_c_and_leaves_the_server_disconnected(sim, tmp_path):
    daq = qvPython.qvDAQServer(sim.host, sim.port, 6)
    module, fifo = settings_module_held_in_a_fifo(daq, tmp_path)
    try:
        assert interrupted(daq.disconnect, 0.5) < BOUND
    finally:
        release(fifo)
    with pytest.raises(RuntimeError, match="^Illegal handle.$"):
        module.finished()
    daq.connect()
    daq.setDouble(FREQ1, 997.0)
    assert daq.getDouble(FREQ1) == 997.0
    assert daq.sweep().getDouble("start") > 0


def test_disconnect_while_a_stalled_server_holds_a_module_request_ends_at_once(sim):
    daq, sweeper, session = sweeper_in_a_request(sim)
    with stalled(sim):
        start = time.monotonic()
        daq.disconnect()
        assert time.monotonic() - start < 1.0, "the stop ends the module's request"
    daq.connect()
    sim.clear_faults()
    assert daq.getDouble(FREQ1) > 0


def read_until(fd, text, timeout):
    """What the pseudo-terminal printed until `text` appeared, at most
    `timeout` seconds; None when it did not. Texts to see one after the
    other go in one `text`, split by "|"."""
    seen = b""
    deadline = time.monotonic() + timeout
    pattern = re.compile(".*".join(re.escape(part) for part in text.split("|")).encode(), re.DOTALL)
    while not pattern.search(seen):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            return None
        try:
            seen += os.read(fd, 4096)
        except OSError:
            return None
    return seen.decode(errors="replace")


def test_ctrl_c_at_the_interactive_prompt_ends_the_server_objects_end(sim, tmp_path):
    setup = textwrap.dedent("""\
        import os, sys, time, qvPython
        sys.path.insert(0, %r)
        from test_server_object_end import settings_module_held_in_a_fifo
        daq = qvPython.qvDAQServer(%r, %d, 6)
        module, fifo = settings_module_held_in_a_fifo(daq, %r)
        """) % (os.path.dirname(os.path.abspath(__file__)), sim.host, sim.port, str(tmp_path))
    script = tmp_path / "setup.py"
    script.write_text(setup)
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, "-i", str(script)])
    try:
        assert read_until(fd, ">>> ", 30) is not None
        os.write(fd, b"print('END' + 'ING'); del daq\n")
        assert read_until(fd, "ENDING", 10) is not None
        time.sleep(0.3)
        os.write(fd, b"\x03")
        sent = time.monotonic()
        shown = read_until(fd, "KeyboardInterrupt|>>> ", 5)
        assert shown is not None
        assert time.monotonic() - sent < 0.5
        assert "Exception ignored in: <class 'qvPython.qvDAQServer'>" in shown
        release(str(tmp_path / "held.xml"))
        os.write(fd, b"print('alive', 6 * 7)\n")
        assert read_until(fd, "alive 42", 5) is not None
        os.write(fd, b"exit()\n")
        read_until(fd, "never printed", 5)
        _, status = os.waitpid(pid, 0)
        pid = None
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    finally:
        if pid is not None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(fd)


PROGRAM_WITH_A_WAITING_MODULE = """\
import ctypes, os, signal, sys, time
sys.path.insert(0, %r)
import qvPython
from test_sweeper import configure
daq = qvPython.qvDAQServer(%r, %d, 6)
sweeper = daq.sweep()
configure(sweeper, 400)
sweeper.execute()
time.sleep(0.3)
os.kill(%d, signal.SIGSTOP)
time.sleep(0.5)
print("LAST LINE", flush=True)
%s
"""

ENDINGS = {
    # A reference nobody gives back: the server object outlives the
    # interpreter, and the process exit stops the module.
    "server object kept": "ctypes.pythonapi.Py_IncRef(ctypes.py_object(daq))",
    "server object left to the interpreter's end": "",
    "server object ended": "del daq",
    "module cleared": "sweeper.clear()",
}


@pytest.mark.parametrize("ending", list(ENDINGS))
def test_a_program_whose_server_stopped_answering_ends_soon_after_its_last_line(sim, ending):
    sim.add_device(serial="dev3", devtype="PellasLI")
    sim.swept_response(path=DEMOD, osc=OSC, center=1000.0, width=40.0, noise=0.05)
    program = PROGRAM_WITH_A_WAITING_MODULE % (os.path.dirname(os.path.abspath(__file__)), sim.host, sim.port,
                                               sim.pid, ENDINGS[ending])
    child = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "LAST LINE\n"
        last_line = time.monotonic()
        assert child.wait(timeout=15) == 0
        assert time.monotonic() - last_line < 1.0
    finally:
        os.kill(sim.pid, signal.SIGCONT)
        if child.poll() is None:
            child.kill()
            child.wait()
