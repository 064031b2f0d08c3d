"""The README as a user reads it: its Python examples run as written, with
the results it shows, against the simulator started by the README's own
command on the port it names; the demo runs its poll and its sweep.

CTest runs this file in a private network namespace, so the README's fixed
port is free whatever else runs on the machine."""

import doctest
import os
import re
import shlex
import subprocess
import sys
import textwrap

import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 5))
README = os.path.join(SOURCE_DIR, "README.md")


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


@pytest.fixture(scope="module")
def readme():
    with open(README, encoding="utf-8") as f:
        return f.read()


@pytest.fixture(scope="module")
def readme_simulator(readme):
    """The simulator as the README starts it by hand, from the checkout."""
    (command,) = [line for block in code_blocks(readme) for line in block.splitlines() if " -m qvsim " in line]
    words = shlex.split(command)
    env = dict(os.environ)
    while "=" in words[0]:
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    proc = subprocess.Popen(words, cwd=SOURCE_DIR, env=env, stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        port = re.search(r"--port (\d+)", command).group(1)
        assert re.match(r"qvsim listening on 127\.0\.0\.1:%s control \d+$" % port, line), line
        yield proc
    finally:
        proc.terminate()
        proc.wait(10)


def test_every_python_block_is_an_interactive_example(readme):
    # Only prompted examples are run, so a Python block without prompts
    # would go unchecked.
    assert [b for b in code_blocks(readme) if is_python_without_prompts(b)] == []


def test_python_examples_run_as_written(readme, readme_simulator):
    test = doctest.DocTestParser().get_doctest(readme, {}, "README.md", README, 0)
    assert len(test.examples) > 10
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    result = runner.run(test, out=report.append)
    assert result.failed == 0, "".join(report)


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
