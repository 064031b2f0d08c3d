"""Runs the test-only program qvAcquisitionProbe (build/bin) from pytest.

Requests are dictionaries with an "op" ("resample", "grid", "fft") and its
arguments, as AcquisitionProbe.cpp describes; NaN travels as None.

    row, = acquisition_probe.run({"op": "grid", "trigger": 0, ...})
"""

import json
import os
import subprocess

import numpy as np
from testjson import plain


class ProbeError(Exception):
    """A request failed; the message is the C++ exception's what()."""


def probe_path():
    return os.path.join(os.environ["QV_BUILD_DIR"], "bin", "qvAcquisitionProbe")


def answers(*requests):
    """One answer dictionary per request, with "result" or "error" and "log"."""
    completed = subprocess.run([probe_path()], input=json.dumps(plain(list(requests))),
                               capture_output=True, text=True, check=False)
    if completed.returncode != 0:
        raise RuntimeError("qvAcquisitionProbe failed: " + completed.stderr)
    return json.loads(completed.stdout)


def run(*requests):
    """The results of the requests; raises ProbeError for the first failure."""
    results = []
    for answer in answers(*requests):
        if "error" in answer:
            raise ProbeError(answer["error"])
        results.append(answer["result"])
    return results


def numbers(values):
    return np.array([np.nan if v is None else v for v in values], dtype=float)


def spectrum(pairs):
    return np.array([complex(*(np.nan if v is None else v for v in pair)) for pair in pairs])


def double_node(timestamps, values, min_delta=0, rate_change=False):
    """A CoreDouble node of one chunk as recording leaves it."""
    timestamps = [int(t) for t in timestamps]
    return {"type": "CoreDouble",
            "chunks": [{"samples": {"timestamp": timestamps, "value": list(values)},
                        "min_delta": min_delta, "rate_change": rate_change,
                        "last_timestamp": timestamps[-1] if timestamps else 0}]}
