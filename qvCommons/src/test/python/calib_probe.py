"""Runs the test-only program qvCalibProbe (build/bin) from pytest.

Each call takes calibration data as a dictionary with the field names of
CalibTraces (missing fields keep their defaults; traces with the field
names of CalibTrace, "data" being six lists of [re, im]) and byte lists as
bytes, and answers a dictionary with the data ("calib") and bytes
("bytes") after the call, the log records ("log", [severity, text]) and,
for a failure, "error" and "errorType". NaN travels as None.

    answer = calib_probe.call("writeBlob", calib={"traces": [trace]})
"""

import json
import os
import subprocess

DEBUG, WARNING, ERROR, STATUS = 2, 3, 4, 6


def probe_path():
    return os.path.join(os.environ["QV_BUILD_DIR"], "bin", "qvCalibProbe")


def calls(*requests):
    """One answer per request; a request is (op, keyword arguments)."""
    payload = []
    for op, kwargs in requests:
        request = {"op": op}
        for key, value in kwargs.items():
            request[key] = value.hex() if isinstance(value, (bytes, bytearray)) else value
        payload.append(request)
    completed = subprocess.run([probe_path()], input=json.dumps(payload),
                               capture_output=True, text=True, check=False)
    if completed.returncode != 0:
        raise RuntimeError("qvCalibProbe failed: " + completed.stderr)
    answers = json.loads(completed.stdout)
    for answer in answers:
        answer["bytes"] = bytes.fromhex(answer["bytes"])
    return answers


def call(op, **kwargs):
    return calls((op, kwargs))[0]


def ok(op, **kwargs):
    """The answer of a call that must succeed."""
    answer = call(op, **kwargs)
    assert "error" not in answer, answer["error"]
    return answer


def messages(answer, severity=None):
    return [text for level, text in answer["log"] if severity is None or level == severity]


NAN_PAIR = [None, None]


def trace(frequency, lists=None, **fields):
    """A trace over `frequency`; `lists` maps data-list index to values
    (complex numbers), the other lists hold NaN."""
    lists = lists or {}
    data = []
    for index in range(6):
        values = lists.get(index)
        data.append([[v.real, v.imag] for v in values] if values is not None
                    else [NAN_PAIR] * len(frequency))
    result = {"frequency": list(frequency), "data": data,
              "voltageRanges": [1.0], "currentRanges": [0.001]}
    result.update(fields)
    return result
