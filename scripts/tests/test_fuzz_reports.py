"""scripts/fuzz-reports.sh on stored sanitizer reports of fuzz runs: which
faults end the CI run as libhdf5's own and which fail it as the project's."""

import pathlib
import subprocess

import pytest

SCRIPTS = pathlib.Path(__file__).resolve().parent.parent
REPORTS = pathlib.Path(__file__).resolve().parent / "fuzz-reports"


def run_classifier(function, report):
    return subprocess.run(
        ["bash", "-c", 'source "$0"; ' + function + ' "$1"', str(SCRIPTS / "fuzz-reports.sh"), str(REPORTS / report)],
        capture_output=True, text=True, check=False)


@pytest.mark.parametrize("report, libhdf5s", [
    # libhdf5's attribute walk reads past a buffer libFuzzer allocated for
    # its corpus: the allocation stack holds only libFuzzer and main.
    ("attribute-walk-over-corpus-buffer.log", True),
    # libhdf5 copies between overlapping buffers of its own.
    ("memcpy-param-overlap.log", True),
    # The same overflow, read by the loader's own attribute helper.
    ("overflow-in-loader.log", False),
    # libhdf5 reads past a buffer the loader allocated.
    ("libhdf5-over-loader-buffer.log", False),
])
def test_classifies_report(report, libhdf5s):
    result = run_classifier("library_fault", report)
    assert result.returncode == (0 if libhdf5s else 1), result.stderr


def test_libfuzzer_allocation_leaves_only_the_fault_frame():
    result = run_classifier("report_frames", "attribute-walk-over-corpus-buffer.log")
    frames = result.stdout.splitlines()
    assert len(frames) == 1
    assert "libhdf5" in frames[0]


def test_no_report_is_not_libhdf5s():
    result = run_classifier("library_fault", "/dev/null")
    assert result.returncode == 1
