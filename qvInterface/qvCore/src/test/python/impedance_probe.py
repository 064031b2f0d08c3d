"""Runs the test-only program qvImpedanceProbe (build/bin) from pytest.

Requests are dictionaries with an "op" and its arguments; complex numbers
travel as [re, im]. Each answer holds "result" or "error" and "log", a list
of [severity, text].

    (y,) = impedance_probe.run({"op": "filter", "x": [[1, 0]] * 5})
"""

import json
import os
import subprocess

import numpy as np

DEBUG, WARNING, ERROR, STATUS = 2, 3, 4, 6


def answers(*requests):
    path = os.path.join(os.environ["QV_BUILD_DIR"], "bin", "qvImpedanceProbe")
    completed = subprocess.run([path], input=json.dumps(list(requests)), capture_output=True, text=True,
                               check=False)
    if completed.returncode != 0:
        raise RuntimeError("qvImpedanceProbe failed: " + completed.stderr)
    return json.loads(completed.stdout)


def pairs(values):
    return [[float(v.real), float(v.imag)] for v in values]


def complex_array(result):
    return np.array([complex(re, im) for re, im in result], dtype=complex)
