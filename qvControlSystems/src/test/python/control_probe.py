"""Runs the test-only program qvControlProbe (build/bin) from pytest.

Requests are dictionaries with an "op" and its arguments; a transfer
function is {"num": [...], "den": [...], "samplingTime": T, "delay": d}.
NaN travels as None and infinities as "inf"/"-inf"; complex numbers as
[re, im] pairs, which `complex_array` turns into a numpy array.

    roots, = control_probe.run({"op": "roots", "p": [1, -3, 2]})
"""

import json
import math
import os
import subprocess

import numpy as np
from testjson import plain


class ProbeError(Exception):
    """A request failed; the message is the C++ exception's what()."""


def probe_path(program="qvControlProbe"):
    return os.path.join(os.environ["QV_BUILD_DIR"], "bin", program)


def number(value):
    if value is None:
        return math.nan
    return float(value)


def numbers(values):
    return np.array([number(v) for v in values])


def complex_array(pairs):
    return np.array([complex(number(re), number(im)) for re, im in pairs], dtype=complex)


def answers(*requests, program="qvControlProbe"):
    """One answer dictionary per request, with "result" or "error" and "log";
    `program` is another test program of the same request form."""
    completed = subprocess.run([probe_path(program)], input=json.dumps(plain(list(requests))),
                               capture_output=True, text=True, check=False)
    if completed.returncode != 0:
        raise RuntimeError(program + " failed: " + completed.stderr)
    return json.loads(completed.stdout)


def run(*requests, program="qvControlProbe"):
    """The results of the requests; raises ProbeError for the first failure."""
    results = []
    for answer in answers(*requests, program=program):
        if "error" in answer:
            raise ProbeError(answer["error"])
        results.append(answer["result"])
    return results


def tf(num, den, sampling_time=0.0, delay=0.0):
    return {"num": list(num), "den": list(den), "samplingTime": sampling_time, "delay": delay}
