"""Runs the test-only program awgtool (build/bin) from pytest.

    image = [awgtool.entry(0x80000000), awgtool.wave("a", 1, 0x80000000, samples),
             awgtool.code([1, 2, 3]), awgtool.section(".filename", b"x.seqc")]
    answer = awgtool.elf_write(2, image, path)  # {"saved": True, "deviceWords": {"a": [...]}}
    info = awgtool.elf_info(path)               # the reader's view, or {"error": what()}
    result = awgtool.assemble(source, out)      # {"words", "listing", "report", "printed"[, "error"]}
    wave = awgtool.read_csv(path, 0, cache_dir)  # a text waveform read for device type 0
"""

import json
import os
import subprocess
import tempfile

import numpy as np


def tool_path():
    return os.path.join(os.environ["QV_BUILD_DIR"], "bin", "awgtool")


def run(*args):
    """(exit status, parsed JSON of standard output)."""
    done = subprocess.run([tool_path(), *map(str, args)], capture_output=True, text=True, timeout=60)
    assert done.returncode in (0, 1), done.stderr
    return done.returncode, json.loads(done.stdout)


def entry(address):
    return {"entry": address}


def wave(name, channels, address, samples, markers=None, fmt=1):
    w = {"name": name, "channels": channels, "address": address, "samples": np.asarray(samples, float).tolist()}
    if markers is not None:
        w["markers"] = np.asarray(markers, int).tolist()
    return {"wave": w, "format": fmt}


def code(words):
    return {"code": list(words)}


def section(name, data=b""):
    return {"section": name, "hex": bytes(data).hex()}


def elf_write(elf_type, steps, path):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as spec:
        json.dump({"type": elf_type, "steps": steps}, spec)
    try:
        status, answer = run("elfwrite", spec.name, path)
    finally:
        os.unlink(spec.name)
    assert status == 0
    return answer


def elf_info(path, section_name=None):
    args = ["elfinfo", path] + ([section_name] if section_name is not None else [])
    status, answer = run(*args)
    assert (status == 1) == ("error" in answer)
    return answer


def assemble(source_path, image_path, target=None):
    args = ["asm", source_path, image_path] + ([target] if target is not None else [])
    status, answer = run(*args)
    assert (status == 1) == ("error" in answer)
    return answer


def read_csv(path, device, cache=None, limit=None):
    """The file read as a text waveform: {"channels", "samples", "markers", "markerMasks", "layout",
    "rowsAreSamples", "integerWords", "digest", "hit"}, or {"error": text}."""
    args = ["readcsv", path, "--device", device]
    if cache is not None:
        args += ["--cache", cache]
    if limit is not None:
        args += ["--limit", limit]
    status, answer = run(*args)
    assert (status == 1) == ("error" in answer)
    return answer
