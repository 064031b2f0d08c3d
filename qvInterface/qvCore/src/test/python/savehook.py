"""Runs the test-only save hook, qvSaveHook, from pytest.

The hook builds node trees from JSON descriptions (NodeTreeJson.hpp beside
it in src/test/savehook), saves them with a registered writer and reports
the files it finds below options["directory"]. Sample fields may be given
as numpy arrays; NaN and infinities travel as null, "inf" and "-inf".

    answer = savehook.save("csv", tree, directory=str(tmp_path), name="N", sequence=7)
    answer["files"]   # [{"path": "N_007/dev8_demods_0_sample_00000.csv", "bytes": 123}]
    tree = savehook.load("csv", directory=...)   # lists as numpy arrays
"""

import json
import math
import os
import subprocess

import numpy as np
from testjson import plain


class SaveHookError(Exception):
    """The hook failed; the message is the C++ exception's what()."""

    def __init__(self, message, log):
        super().__init__(message)
        self.log = log


def hook_path():
    return os.path.join(os.environ["QV_BUILD_DIR"], "bin", "qvSaveHook")


def run(request, env=None):
    """Sends one request; returns the answer, raises SaveHookError on failure.
    `env` adds variables to the hook's environment."""
    completed = subprocess.run([hook_path()], input=json.dumps(plain(request)),
                               capture_output=True, text=True, check=False,
                               env=None if env is None else {**os.environ, **env})
    if not completed.stdout:
        raise SaveHookError("qvSaveHook printed nothing: " + completed.stderr, [])
    answer = json.loads(completed.stdout)
    if "error" in answer:
        raise SaveHookError(answer["error"], answer["log"])
    return answer


def save(writer, tree=None, trees=None, env=None, **options):
    """Saves `tree` (or each of `trees`, with one writer object) with `writer`."""
    request = {"writer": writer, "options": options}
    if tree is not None:
        request["tree"] = tree
    if trees is not None:
        request["trees"] = trees
    return run(request, env)


def as_arrays(value):
    """A described tree with every list of numbers or nulls as a numpy array."""
    if isinstance(value, dict):
        return {k: as_arrays(v) for k, v in value.items()}
    if isinstance(value, list):
        if value and all(v is None or v in ("inf", "-inf") or
                         (isinstance(v, (int, float)) and not isinstance(v, bool)) for v in value):
            return np.array([math.nan if v is None else float(v) if isinstance(v, str) else v
                             for v in value])
        return [as_arrays(v) for v in value]
    return value


def load(reader, env=None, **options):
    """The tree `reader` loads, lists of numbers as numpy arrays."""
    return as_arrays(run({"reader": reader, "options": options}, env)["tree"])
