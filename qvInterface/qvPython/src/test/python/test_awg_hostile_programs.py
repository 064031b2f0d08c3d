"""Programs an attacker or an unlucky user could hand the AWG module, from
Python against the simulator with a Pellas (dev10) and a Sirel (dev8)
device: each is refused with the compiler's own message instead of ending
the process or taking the machine's memory, and the waveform cache's files
are no waveforms a program can play."""

import hashlib

import pytest

from awg_helpers import (awg, awg_folder, awg_server, awg_sim, compile_string, home,  # noqa: F401
                         status_lines)

DEVICES = ["dev10", "dev8"]
REPEAT_ERROR = "repeat expects a var or const argument"


def errors(module):
    return [line for line in status_lines(module) if line.startswith("Compiler Error")]


def refused(module, program, device):
    compile_string(module, program, device=device)
    assert status_lines(module)[-1] == "Compilation failed"
    assert module.getInt("compiler/status") == 1
    return errors(module)


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("program", ["repeat(s);", "repeat (s) { setUserReg(1, 1); }"])
def test_a_repeat_of_an_undefined_count_is_error_38(awg, device, program):
    _, module, _ = awg
    assert "Compiler Error (line: 1): " + REPEAT_ERROR in refused(module, program, device)


@pytest.mark.parametrize("device", DEVICES)
def test_a_binary_constant_beyond_64_bits_is_a_syntax_error_at_its_line(awg, device):
    _, module, _ = awg
    literal = "0b" + "1" * 65
    lines = refused(module, "wait(1);\nvar x = %s;\n" % literal, device)
    assert lines[0] == "Compiler Error (line: 2): value %s out of range for 64 digits" % literal
    # Within 64 bits it is a number as before.
    compile_string(module, "const c = 0b%s;\nwait(10);\n" % ("1" * 64), device=device)
    assert module.getInt("compiler/status") == 0


@pytest.mark.parametrize("device, program", [
    ("dev8", "wave w = zeros(1073741824);"),
    ("dev10", "wave w = zeros(1073741824);"),
    # A Pellas device takes images of 256 MiB: 2^27 samples do not fit beside a program.
    ("dev10", "wave a = zeros(134217728);\nwave b = ones(134217728);\nwave c = rect(134217728, 0.5);"),
])
def test_waveforms_beyond_what_an_image_holds_are_refused_before_they_are_made(awg, device, program):
    _, module, _ = awg
    assert "Compiler Error (line: 1): argument 1 (length) of zeros out of range, positive overflow" in \
        refused(module, program, device)


@pytest.mark.parametrize("device", DEVICES)
def test_the_waveform_cache_holds_no_waveforms_a_program_plays(awg, home, device):
    _, module, _ = awg
    waves = awg_folder(home) / "waves"
    (waves / "sub").mkdir(parents=True, exist_ok=True)
    text = "\n".join(["0.5"] * 64) + "\n"
    (waves / "sub" / "pulse.csv").write_text(text)
    compile_string(module, "playWave(\"pulse\");", device=device)
    assert module.getInt("compiler/status") == 0, status_lines(module)
    cached = "csv" + hashlib.sha1(text.encode()).hexdigest()
    assert (waves / ".cache" / (cached + ".wave")).exists()
    lines = refused(module, "playWave(\"%s\");" % cached, device)
    assert any(cached in line for line in lines), lines
