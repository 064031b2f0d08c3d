"""scripts/install-deps.sh while another install holds the package
manager's lock: it says what it waits for, goes on once the lock is free,
and past its time gives up naming the lock and its holder. Stand-ins play
dpkg-query (every package missing), sudo and apt-get (which logs its
calls); the lock is a file in a temporary directory."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "install-deps.sh"

# The lock kinds a holder may take: fcntl, as apt and dpkg do, and flock.
# A holder lets go after its seconds, or as soon as the file LOCK.go exists.
HOLDERS = {
    "fcntl": ([sys.executable, "-c", "import fcntl, os, sys, time\n"
               "f = open(sys.argv[1], 'w')\n"
               "fcntl.lockf(f, fcntl.LOCK_EX)\n"
               "print('held', flush=True)\n"
               "end = time.monotonic() + float(sys.argv[2])\n"
               "while time.monotonic() < end and not os.path.exists(sys.argv[1] + '.go'):\n"
               "    time.sleep(0.01)\n"
               "open(sys.argv[1] + '.released', 'w').close()\n"], "python3"),
    "flock": (["flock", "{lock}", "sh", "-c",
               "echo held; n=0; while [ $n -lt {seconds}00 ] && [ ! -e {lock}.go ]; do sleep 0.01; n=$((n+1)); done;"
               " touch {lock}.released"], "flock"),
}


@pytest.fixture
def tools(tmp_path):
    """A directory of stand-ins put before the real tools on PATH."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    stand_ins = {
        "dpkg-query": "#!/bin/sh\nexit 1\n",
        "sudo": '#!/bin/sh\nexec "$@"\n',
        # Logs each call with whether the holder had let go by then.
        "apt-get": '#!/bin/sh\nreleased=no\n[ -e "$QV_TEST_LOCK.released" ] && released=yes\n'
                   'echo "$released $*" >> "$QV_TEST_APT_LOG"\n',
    }
    for name, text in stand_ins.items():
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)
    return bin_dir


@pytest.fixture
def lock(tmp_path):
    path = tmp_path / "lock-frontend"
    path.touch()
    return path


@pytest.fixture
def hold(lock):
    """hold(kind, seconds): a process that takes the lock, holds it and lets
    go; the process and the name it runs as."""
    holders = []

    def start(kind, seconds):
        command, name = HOLDERS[kind]
        if kind == "fcntl":
            command = command + [str(lock), str(seconds)]
        else:
            command = [word.format(lock=lock, seconds=seconds) for word in command]
        holder = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, start_new_session=True)
        holders.append(holder)
        assert holder.stdout.readline() == "held\n"
        return holder, name

    yield start
    for holder in holders:
        if holder.poll() is None:
            os.killpg(holder.pid, signal.SIGKILL)
        holder.wait(10)
        holder.stdout.close()


def script_env(tmp_path, tools, lock, wait, locks=None, env=None):
    return dict(os.environ, PATH="%s:%s" % (tools, os.environ["PATH"]), QV_APT_LOCKS=" ".join(locks or [str(lock)]),
                QV_APT_LOCK_WAIT=str(wait), QV_TEST_LOCK=str(lock), QV_TEST_APT_LOG=str(tmp_path / "apt.log"),
                **(env or {}))


def run_script(tmp_path, tools, lock, wait, locks=None, prefix=(), env=None, timeout=120):
    start = time.monotonic()
    result = subprocess.run([*prefix, "bash", str(SCRIPT)], env=script_env(tmp_path, tools, lock, wait, locks, env),
                            capture_output=True, text=True, timeout=timeout)
    return result, time.monotonic() - start


def apt_calls(tmp_path):
    """Each apt-get call: whether the holder had let go, the option, the
    command."""
    log = tmp_path / "apt.log"
    return [tuple(line.split()[:4]) for line in log.read_text().splitlines()] if log.exists() else []


@pytest.mark.parametrize("kind", HOLDERS)
def test_waits_for_the_lock_then_installs(tmp_path, tools, lock, hold, kind):
    holder, name = hold(kind, 120)
    # The held lock is the second one looked at.
    script = subprocess.Popen(["bash", str(SCRIPT)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=script_env(tmp_path, tools, lock, 600, [str(tmp_path / "absent"), str(lock)]))
    # The holder lets go once the script says it waits, however long it took to get there.
    waiting = script.stderr.readline()
    pathlib.Path("%s.go" % lock).touch()
    _, rest = script.communicate(timeout=120)
    assert script.returncode == 0, waiting + rest
    assert waiting.rstrip("\n") == (
        "Waiting for the package manager's lock %s, held by process %d (%s) (another install, perhaps the"
        " daily update); waiting up to 600 s in all." % (lock, holder.pid, name))
    assert [(released, command) for released, _, _, command in apt_calls(tmp_path)] == [
        ("yes", "update"), ("yes", "install")]
    # apt-get's own wait covers an install that starts between the two.
    assert all(option.startswith("DPkg::Lock::Timeout=") for _, _, option, _ in apt_calls(tmp_path))


@pytest.mark.parametrize("kind", HOLDERS)
def test_gives_up_past_its_time_naming_lock_and_holder(tmp_path, tools, lock, hold, kind):
    holder, name = hold(kind, 60)
    result, took = run_script(tmp_path, tools, lock, 2)
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "install-deps.sh: gave up after 2 s waiting for the package manager's lock %s, held by process %d (%s)."
        " Run the command again once that install has finished." % (lock, holder.pid, name))
    assert 2 <= took < 60
    assert apt_calls(tmp_path) == []


@pytest.mark.parametrize("step", ["+1h", "-1h"])
def test_a_wall_clock_step_neither_shortens_nor_stretches_the_wait(tmp_path, tools, lock, hold, step):
    # A fresh machine may set its clock while the script waits; faketime
    # steps the wall clock of the script and its tools a second in.
    holder, name = hold("flock", 60)
    result, took = run_script(tmp_path, tools, lock, 3, prefix=["faketime", "-f", step],
                              env={"FAKETIME_START_AFTER_SECONDS": "1"}, timeout=60)
    assert result.returncode == 1, result.stderr
    assert result.stderr.splitlines()[-1].startswith("install-deps.sh: gave up after 3 s waiting")
    # Far below the hour a stretched wait would take, with room for a loaded machine.
    assert 3 <= took < 30
    assert apt_calls(tmp_path) == []


def test_free_or_missing_locks_are_not_waited_for(tmp_path, tools, lock):
    result, _ = run_script(tmp_path, tools, lock, 600, locks=[str(lock), str(tmp_path / "absent")])
    assert result.returncode == 0, result.stderr
    assert "Waiting" not in result.stderr
    assert [command for _, _, _, command in apt_calls(tmp_path)] == ["update", "install"]
