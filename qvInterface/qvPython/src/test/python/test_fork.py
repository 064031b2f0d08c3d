"""A process that forks while it holds a qvDAQServer: the child's end
leaves the parent's connection and modules alone, a call on an inherited
object is refused at once, and a new server in the child works whatever
the parent's threads were doing at the fork. Each case runs
fork_programs.py in a process of its own."""

import json
import os
import subprocess
import sys

import pytest

PROGRAMS = os.path.join(os.path.dirname(__file__), "fork_programs.py")
MADE_BEFORE_FORK = ("The object was made before this process was forked; "
                    "make a new qvDAQServer in this process.")


def run(sim, program, *arguments, timeout=120, stderr=subprocess.PIPE):
    command = [sys.executable, PROGRAMS, program, sim.host, str(sim.port)] + [str(a) for a in arguments]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=stderr, timeout=timeout)
    assert done.returncode == 0, done.stderr.decode()[-3000:] if done.stderr else done.returncode
    return json.loads(done.stdout.decode().strip().splitlines()[-1])


@pytest.mark.parametrize("ending", ["exit", "_exit"])
@pytest.mark.parametrize("modules", [0, 1, 2])
def test_the_end_of_a_child_leaves_the_parent_and_its_modules_working(sim, modules, ending):
    result = run(sim, "child_ends", modules, ending)
    assert result["status"] == 0
    assert result["seconds"] < 1.0
    assert result["freq"] == 1234.0
    if modules:
        assert result["progressed"]
        assert result["read"]
        assert result["idle"] == [512] * (modules - 1)


@pytest.mark.parametrize("starter", ["multiprocessing", "fork"])
def test_a_call_on_an_inherited_object_is_refused_at_once_while_a_parent_thread_polls(sim, starter):
    result = run(sim, "calls_while_polling", starter)
    assert result["status"] == 0
    for call in ("server", "module", "poll"):
        text, seconds = result[call]
        assert text == MADE_BEFORE_FORK, call
        assert seconds < 0.5, call
    if starter == "fork":
        assert result["new"] == 200e3
    assert result["parent_polls"] > 0
    assert result["parent_freq"] == 200e3


def test_hundreds_of_children_make_their_own_server_while_the_parent_logs(sim):
    result = run(sim, "forks_while_logging", 200, timeout=300, stderr=subprocess.DEVNULL)
    assert result == {"hung": 0, "failed": 0}
