"""Runs the test-only program awgtool (build/bin) from pytest.

    image = [awgtool.entry(0x80000000), awgtool.wave("a", 1, 0x80000000, samples),
             awgtool.code([1, 2, 3]), awgtool.section(".filename", b"x.seqc")]
    answer = awgtool.elf_write(2, image, path)  # {"saved": True, "deviceWords": {"a": [...]}}
    info = awgtool.elf_info(path)               # the reader's view, or {"error": what()}
    result = awgtool.assemble(source, out)      # {"words", "listing", "report", "printed"[, "error"]}
    wave = awgtool.read_csv(path, 0, cache_dir)  # a text waveform read for device type 0
    out = awgtool.waves([awgtool.call("zeros", 16), awgtool.call("scale", awgtool.result(0), 0.5)])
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


def call(name, *args):
    """A waveform function call of awgtool.waves; arguments as argument() makes them."""
    return {"call": name, "args": [argument(a) for a in args]}


def argument(value):
    """Python int, float, bool and str pass as int, double, bool and string values; numpy.uint32 as an
    unsigned value; a float NaN or infinity as that double; result(k) names step k's waveform."""
    if isinstance(value, np.uint32):
        return {"uint": int(value)}
    if isinstance(value, float) and not np.isfinite(value):
        return {"double": "nan" if np.isnan(value) else ("inf" if value > 0 else "-inf")}
    return value


def result(step):
    return {"wave": step}


def file_wave(path, name):
    return {"file": str(path), "name": name}


SET_UP = {"setUp": True}


def waves(steps, cancel_after=None, device=0):
    """Runs the steps on one waveform table: {"results": [{"name", "refCount", "channels", "length"} or None
    per step], "warnings", "samples" (float64 array), "markers", "markerBits", "channels" of the last step's
    waveform, and "error": {"class", "message", "position"} when a step failed}."""
    spec = {"device": device, "steps": steps}
    if cancel_after is not None:
        spec["cancelAfter"] = cancel_after
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(spec, f)
    try:
        status, answer = run("wave", f.name)
    finally:
        os.unlink(f.name)
    assert (status == 1) == ("error" in answer)
    if "samples" in answer:
        answer["samples"] = np.frombuffer(bytes.fromhex(answer["samples"]), "<f8")
    return answer


def wave_of(name, *args):
    """The one waveform of a single call, or its error."""
    return waves([call(name, *args)])
