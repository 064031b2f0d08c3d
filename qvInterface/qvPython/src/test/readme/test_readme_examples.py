"""The README and the user's guide as a user reads them: their Python
examples run as written, with the results they show, against the simulator
started by the command the text gives on the port it names; the demo runs
its poll and its sweep. The developers' page's examples run too.

The README names one simulator for all its examples; each section of the
guide ("## " heading) names the one its own session needs. Each runs twice
in a row against its simulator, in one working directory, with HOME and
TMPDIR of its own, and prints the same both times; it leaves the working
and the temporary directory empty. A paragraph that starts with "Stop the
simulator" or "Start the simulator again" makes the test do so before the
examples that follow it.

Output is compared with whitespace normalised, except where an example
prints: printed text is what the library wrote (a file, a status text) and
must be shown exactly as printed, whitespace and blank lines included.

CTest runs this file in a private network namespace, so the fixed port is
free whatever else runs on the machine."""

import contextlib
import doctest
import os
import re
import shlex
import subprocess
import sys
import tempfile
import textwrap

import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 5))
README = os.path.join(SOURCE_DIR, "README.md")
GUIDE = os.path.join(SOURCE_DIR, "docs", "guide.md")
DEVELOPMENT = os.path.join(SOURCE_DIR, "docs", "development.md")
OPTIONS = doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def code_blocks(text):
    """The indented code blocks of a Markdown text, dedented."""
    blocks, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("    ") or (current and not line.strip()):
            current.append(line)
        elif current:
            blocks.append(textwrap.dedent("\n".join(current)).strip("\n"))
            current = []
    return blocks


def is_python_without_prompts(block):
    if ">>>" in block:
        return False
    try:
        compile(block, "README.md", "exec")
    except SyntaxError:
        return False
    return True


def simulator_commands(text):
    return [line for block in code_blocks(text) for line in block.splitlines() if " -m qvsim " in line]


def sections(text):
    """(title, text) of each "## " section of a Markdown text."""
    parts = re.split(r"^## +(.*)$", text, flags=re.M)
    return list(zip(parts[1::2], parts[2::2]))


def guide_sessions():
    return [(title, body) for title, body in sections(read(GUIDE)) if ">>>" in body]


class Simulator:
    """The simulator as the text starts it by hand, from the checkout; the
    text may stop it and start it again."""

    def __init__(self, command):
        self.command = command
        self.proc = None

    def start(self):
        assert self.proc is None, "the simulator runs already"
        words = shlex.split(self.command)
        env = dict(os.environ)
        while "=" in words[0]:
            name, _, value = words.pop(0).partition("=")
            env[name] = value
        self.proc = subprocess.Popen(words, cwd=SOURCE_DIR, env=env, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        port = re.search(r"--port (\d+)", self.command).group(1)
        assert re.match(r"qvsim listening on 127\.0\.0\.1:%s control \d+$" % port, line), line

    def stop(self):
        assert self.proc is not None, "the simulator is stopped already"
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
        self.proc = None


@contextlib.contextmanager
def simulator(command):
    sim = Simulator(command)
    sim.start()
    try:
        yield sim
    finally:
        if sim.proc is not None:
            sim.stop()


# Paragraphs after which the reader stops or restarts the simulator.
SIMULATOR_STEPS = {"Stop the simulator": Simulator.stop, "Start the simulator again": Simulator.start}
STEP = re.compile(r"(?:\A|\n\n)(%s)\b" % "|".join(SIMULATOR_STEPS))


# An example that prints shows its text exactly.
PRINTS = re.compile(r"\bprint\(")


class RecordingChecker(doctest.OutputChecker):
    """Keeps what each example printed next to what the text shows."""

    def __init__(self):
        self.outputs = []

    def check_output(self, want, got, optionflags):
        self.outputs.append((want, got))
        return super().check_output(want, got, optionflags)


def run_examples(text, name, path, sim=None):
    """Runs the examples of a text in one namespace, stopping and starting
    the simulator where the text says so; what the text shows and what each
    example printed."""
    parts = STEP.split(text)
    assert sim is not None or len(parts) == 1, "%s stops or starts a simulator it does not name" % name
    checker = RecordingChecker()
    runner = doctest.DocTestRunner(checker=checker, optionflags=OPTIONS)
    globs, report, count = {}, [], 0
    for i, part in enumerate(parts):
        if i % 2:
            SIMULATOR_STEPS[part](sim)
            continue
        test = doctest.DocTestParser().get_doctest(part, {}, name, path, 0)
        test.globs = globs  # the parts share one namespace; get_doctest copies it
        for example in test.examples:
            if PRINTS.search(example.source):
                example.options[doctest.NORMALIZE_WHITESPACE] = False
        result = runner.run(test, out=report.append, clear_globs=False)
        assert result.failed == 0, "".join(report)
        count += len(test.examples)
    globs.clear()
    assert count > 0
    return checker.outputs


def run_twice(text, name, path, sim=None):
    """Runs the examples twice: the second run prints what the first did,
    except where the text shows "..." for what changes."""
    first = run_examples(text, name, path, sim)
    second = run_examples(text, name, path, sim)
    assert len(first) == len(second)
    for (want, got), (_, again) in zip(first, second):
        if doctest.ELLIPSIS_MARKER not in want:
            assert got == again, (want, got, again)
    return len(first)


@pytest.fixture(scope="module")
def readme():
    return read(README)


@pytest.fixture
def own_directories(tmp_path, monkeypatch):
    """HOME, the working directory and the temporary directory of their own;
    the examples must leave the last two empty."""
    home, work, temporary = (tmp_path / name for name in ("home", "work", "tmp"))
    for folder in (home, work, temporary):
        folder.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("TMPDIR", str(temporary))
    monkeypatch.setattr(tempfile, "tempdir", None)
    monkeypatch.chdir(work)
    yield
    assert os.listdir(work) == [] and os.listdir(temporary) == []


@pytest.mark.parametrize("path", [README, GUIDE, DEVELOPMENT], ids=os.path.basename)
def test_every_python_block_is_an_interactive_example(path):
    # Only prompted examples are run, so a Python block without prompts
    # would go unchecked.
    assert [b for b in code_blocks(read(path)) if is_python_without_prompts(b)] == []


def test_python_examples_run_twice_as_written(readme, own_directories):
    (command,) = simulator_commands(readme)
    with simulator(command) as sim:
        assert run_twice(readme, "README.md", README, sim) > 10


@pytest.mark.parametrize("shown, passes", [
    (">>> print('a  b')\na  b\n", True),
    (">>> print('a  b')\na b\n", False),
    (">>> print('a')\na\n<BLANKLINE>\n", False),      # a blank line the text does not have
    (">>> 'a  b'.split()\n['a',   'b']\n", True),     # a value's repr: whitespace normalised
])
def test_printed_text_is_compared_exactly(shown, passes):
    if passes:
        run_examples(shown, "shown", README)
    else:
        with pytest.raises(AssertionError):
            run_examples(shown, "shown", README)


def test_development_examples_run_as_written():
    # They start the simulators they talk to themselves.
    text = read(DEVELOPMENT)
    assert simulator_commands(text) == []
    run_examples(text, "docs/development.md", DEVELOPMENT)


def test_the_guide_has_a_session_per_module_factory():
    factories = {"record", "sweep", "zoomFFT", "scopeModule", "dataAcquisitionModule", "deviceSettings",
                 "impedanceModule", "multiDeviceSyncModule", "pidAdvisor", "precompensationAdvisor", "awgModule"}
    made = {name for _, body in guide_sessions() for name in re.findall(r">>> \w+ = daq\.(\w+)\(\)", body)}
    assert factories <= made


@pytest.mark.parametrize("title, body", guide_sessions(), ids=[title for title, _ in guide_sessions()])
def test_guide_session_runs_twice_as_written(title, body, own_directories):
    # Each session says which simulator it needs; one it does not name
    # would run against whatever the previous one left.
    (command,) = simulator_commands(body)
    with simulator(command) as sim:
        run_twice(body, "docs/guide.md: " + title, GUIDE, sim)


def test_demo_polls_and_sweeps_the_resonance():
    env = dict(os.environ)
    env.pop("QV_SIMULATOR_ZYGOTE", None)
    out = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "demo.py")], env=env,
                         stdout=subprocess.PIPE, text=True, timeout=120, check=True).stdout
    assert re.search(r"^/dev8/demods/0/sample: \d+ samples at [\d.]+ samples/s$", out, re.M), out
    table = out[out.index("frequency (Hz)"):].splitlines()[1:]
    rows = [[float(v) for v in line.split()] for line in table if line.strip()]
    freq, amplitude, phase = (list(c) for c in zip(*rows))
    assert len(rows) >= 5 and freq == sorted(freq)
    # The peak of the resonance lies inside the sweep; the phase falls
    # through it.
    assert 0 < amplitude.index(max(amplitude)) < len(rows) - 1
    assert phase[0] > 0 > phase[-1]
