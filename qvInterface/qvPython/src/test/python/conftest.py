"""Shared helpers of the conversion tests: the test-only extension module
`qvConversionTest` (built into the build tree's python directory) and a
fixture that records the library's log lines."""

import pytest

import qvConversionTest as qc

WARNING, ERROR = 3, 4


@pytest.fixture
def log():
    recorder = qc.LogRecorder()
    yield recorder
    recorder.stop()


def messages(recorder, severity=None):
    return [m for s, m in recorder.records() if severity is None or s == severity]
