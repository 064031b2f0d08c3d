"""The AWG module's compilations from Python against the simulator, with
the library's sequencer compiler: a program compiled for two cores and
uploaded to them, a file of the source folder, a syntax error, warnings
and an interrupted compilation."""

import binascii
import time

from awg_helpers import (awg, awg_folder, awg_server, awg_sim, compile_string, device_image, home,  # noqa: F401
                         progress, run_trigger, status_lines, wait_until)


def test_a_program_for_two_cores_compiles_into_two_images_and_uploads_them(awg, home):
    sim, module, _ = awg
    sim.set_node(path="/dev8/system/awg/channelgrouping", value=1)
    compile_string(module, "wait(10);", device="dev8", index=1)
    assert status_lines(module) == [
        "Compilation started", "Detected 1 devices with a total of 2 AWG cores.",
        "Compiling source string for core 1 of 2", "Compilation successful",
        "Compiling source string for core 2 of 2", "Compilation successful",
        "Uploading ELF file to device dev8, core 2", "File successfully uploaded",
        "Uploading ELF file to device dev8, core 3", "File successfully uploaded"]
    assert (module.getInt("compiler/status"), module.getInt("elf/status")) == (0, 0)
    assert progress(module) == 1.0
    assert module.getString("elf/file") == "awg_default.elf"
    images = [(awg_folder(home) / "elf" / ("%dawg_default.elf" % k)).read_bytes() for k in (0, 1)]
    assert device_image(sim, "/dev8/awgs/2/elf/data") == images[0]
    assert device_image(sim, "/dev8/awgs/3/elf/data") == images[1]
    assert module.getInt("elf/checksum") == binascii.crc_hqx(images[1], 0xFFFF)


def test_a_source_file_compiles_into_an_image_of_its_name(awg, home):
    sim, module, _ = awg
    source = awg_folder(home) / "src" / "test" / "prog.seq"
    source.parent.mkdir(parents=True)
    source.write_text("wait(10);\n")
    run_trigger(module, "compiler/start", 1, device="dev10", **{"compiler/sourcefile": "test/prog.seq"})
    assert status_lines(module)[2:4] == ["Compiling file %s" % source, "Compilation successful"]
    assert (awg_folder(home) / "elf" / "prog.elf").exists()
    assert module.getInt("elf/status") == 0


def test_a_syntax_error_fails_without_an_image(awg, home):
    sim, module, _ = awg
    compile_string(module, "wait(10);\nwait(", device="dev10")
    lines = status_lines(module)
    assert lines[-1] == "Compilation failed"
    assert any(line.startswith("Compiler Error (line: 2): ") for line in lines)
    assert module.getInt("compiler/status") == 1
    assert module.getInt("elf/status") == -1
    assert not (awg_folder(home) / "elf" / "awg_default.elf").exists()


def test_warnings_end_with_status_two_and_the_upload_follows(awg, home):
    sim, module, _ = awg
    compile_string(module, "wait(10);", device="dev10", **{"compiler/waveforms": "missing.csv"})
    assert module.getInt("compiler/status") == 2
    assert status_lines(module)[-1] == "File successfully uploaded"
    assert module.getInt("elf/status") == 0


def test_a_set_during_a_long_compilation_interrupts_it(awg, home):
    sim, module, _ = awg
    long_program = ("cvar a = 0; cvar i; cvar k;\n"
                    "for (i = 0; i < 100000; i++) { for (k = 0; k < 1000; k++) { a = a + 1; } }\n")
    module.set([("device", "dev10"), ("compiler/sourcestring", long_program)])
    module.execute()
    wait_until(lambda: len(status_lines(module)) >= 3, what="the compilation")
    time.sleep(1.0)
    module.set("compiler/waveforms", "")
    wait_until(lambda: module.getString("compiler/sourcestring") == "", what="the end of the compilation")
    text = module.getString("compiler/statusstring")
    assert "Compiler interrupted." in text
    assert status_lines(module)[-1] == "Compilation failed"
    assert module.getInt("compiler/status") == 1


def test_waveforms_beyond_what_a_compilation_may_hold_fail_and_the_next_program_compiles(awg, home):
    sim, module, _ = awg
    # The copy would hold more samples than the compilation may; it is refused before it is made.
    compile_string(module, "wave a = ones(76000000);\nwave b = scale(a, 0.5);\nplayWave(b);\n", device="dev10")
    lines = status_lines(module)
    assert "Compiler Error (line: 2): argument 1 (wave) of scale out of range, positive overflow" in lines
    assert lines[-1] == "Compilation failed"
    assert module.getInt("compiler/status") == 1
    assert not (awg_folder(home) / "elf" / "awg_default.elf").exists()
    compile_string(module, "wave w = ones(1024);\nplayWave(w);\n", device="dev10")
    assert module.getInt("compiler/status") == 0
    assert status_lines(module)[-1] == "File successfully uploaded"
    image = (awg_folder(home) / "elf" / "awg_default.elf").read_bytes()
    assert device_image(sim, "/dev10/awgs/0/elf/data") == image
