"""Runs the test-only program awgtool (build/bin) from pytest.

    image = [awgtool.entry(0x80000000), awgtool.wave("a", 1, 0x80000000, samples),
             awgtool.code([1, 2, 3]), awgtool.section(".filename", b"x.seq")]
    answer = awgtool.elf_write(2, image, path)  # {"saved": True, "deviceWords": {"a": [...]}}
    info = awgtool.elf_info(path)               # the reader's view, or {"error": what()}
    result = awgtool.assemble(source, out)      # {"words", "listing", "report", "printed"[, "error"]}
    wave = awgtool.read_csv(path, 0, cache_dir)  # a text waveform read for device type 0
    out = awgtool.waves([awgtool.call("zeros", 16), awgtool.call("scale", awgtool.result(0), 0.5)])
    out = awgtool.builtins([awgtool.builtin("sqrt", 2.0)], device=1)  # {"calls": [{"entries", "values", ...}]}
    out = awgtool.builtins([awgtool.builtin("playWave", awgtool.wave_arg("a"))], waves=[awgtool.table_wave("a", x)])
    out = awgtool.compile_program(path, source="wait(1);", waves=[folder])  # {"messages", "written", ...}
"""

import json
import os
import struct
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


def builtin(name, *args):
    """A built-in call of awgtool.builtins: numbers pass as consts, str as strings, var(r) as the var in
    register r, a float NaN or infinity as that const."""
    return {"call": name, "args": [builtin_argument(a) for a in args]}


def builtin_argument(value):
    if isinstance(value, float) and not np.isfinite(value):
        return {"double": "nan" if np.isnan(value) else ("inf" if value > 0 else "-inf")}
    return value


def var(reg):
    return {"var": reg}


def wave_arg(name):
    """The wave argument of that name."""
    return {"wave": name}


def table_wave(name, samples):
    """A waveform of the built-ins' table: samples of shape (frames,) or (frames, channels)."""
    samples = np.asarray(samples, float)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    return {"name": name, "channels": channels, "samples": samples.ravel().tolist()}


def _decode_placement(node):
    if "samples" in node:
        node["samples"] = np.frombuffer(bytes.fromhex(node["samples"]), "<f8")
    if "next" in node:
        _decode_placement(node["next"])


def builtins(calls, device=0, core_count=1, core_index=0, waves=(), wide_addressing=False):
    """Runs the calls one after the other on one built-in table holding the table_wave() waves: per call
    {"entries" (text lines), "values" ([{"varType", "reg", "bits" of a double or "text"}]), "node" ([address,
    words], -1 for none), "placement" (the result's placement node: "kind", "wave", "length",
    "offsetRegister", "outputMask", "channelMask", "rate", "aux", "now", "triggerIndex", "tableIndex",
    "groupWaves", with a waveform its "channels" and "samples" as float64, the node linked behind it as
    "next"), "warnings"} or {"error": {"class", "message", "position"}, "warnings"}."""
    spec = {"device": device, "coreCount": core_count, "coreIndex": core_index, "calls": calls,
            "waves": list(waves), "wideAddressing": wide_addressing}
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(spec, f)
    try:
        status, answer = run("builtins", f.name)
    finally:
        os.unlink(f.name)
    assert (status == 1) == any("error" in c for c in answer["calls"])
    for call in answer["calls"]:
        if "placement" in call:
            _decode_placement(call["placement"])
    return answer["calls"]


def double_of(value):
    """The double of a value record of awgtool.builtins."""
    return struct.unpack("<d", struct.pack("<Q", value["bits"]))[0]


def stored_words(entries):
    """{user address: word} after the entries run, following the constants that addi (low part) and addiu
    (bits 12 and up) load into registers; registers of run-time values read as None."""
    registers = {0: 0}
    stored = {}

    def register(operand):
        return int(operand.lstrip("R"))

    for line in entries:
        mnemonic, _, rest = line.partition(" ")
        operands = [o.strip() for o in rest.split(",")] if rest else []
        if mnemonic in ("addi", "addiu"):
            shift = 12 if mnemonic == "addiu" else 0
            source = registers.get(register(operands[1]))
            registers[register(operands[0])] = (
                None if source is None else (source + (int(operands[2]) << shift)) & 0xFFFFFFFF)
        elif mnemonic == "st":
            stored[int(operands[1])] = registers.get(register(operands[0]))
    return stored


def compile_program(out, source="", file=None, target=None, waves=(), cache=None, optimize=None, debug=None,
                    timing=False, compress=False, annotate=False, asm=None, max_unroll=None):
    """Compiles the source text (or the file) as the AWG module does for the target after loading the waveform
    paths, then writes the image to out: {"messages" (getMessages), "written" (an image is there), "printed"
    (standard output), "asmError" (the assembly file refused) and "error" (the compilation failed)}."""
    args = ["compile", out] + (["--file", file] if file is not None else ["--source", source])
    if target is not None:
        args += ["--target", target]
    for path in waves:
        args += ["--waves", path]
    for option, value in (("--cache", cache), ("--optimize", optimize), ("--debug", debug), ("--asm", asm),
                          ("--max-unroll", max_unroll)):
        if value is not None:
            args += [option, value]
    for option, on in (("--timing", timing), ("--compress", compress), ("--annotate", annotate)):
        if on:
            args.append(option)
    status, answer = run(*args)
    assert (status == 1) == ("error" in answer)
    return answer
