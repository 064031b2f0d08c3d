"""The AWG module's ELF upload from Python against the simulator, with
images made by awgtool in the module's "elf" folder: each core's image on
its core with the status lines, progress and checksum, the bitstream
revision check, the device's progress that stands still, an interruption,
and the images and names that are refused."""

import binascii
import os
import time

import pytest

from awg_helpers import (GROUP, awg, awg_folder, awg_server, awg_sim, device_image, home, progress,  # noqa: F401
                         status_lines, upload, wait_until, write_image)
from conftest import WARNING, messages


def elf(home, name):
    return awg_folder(home) / "elf" / name


def test_each_core_of_the_grouping_gets_its_own_image(awg, home):
    sim, module, _ = awg
    sim.set_node(path="/dev8/system/awg/channelgrouping", value=1)
    images = [write_image(elf(home, "%dawg_default.elf" % k), words=(k, 7, 7, k)) for k in (0, 1)]
    assert images[0] != images[1]
    upload(module, device="dev8", index=1, **{"elf/file": "awg_default.elf"})
    assert status_lines(module) == ["Uploading ELF file to device dev8, core 2", "File successfully uploaded",
                                    "Uploading ELF file to device dev8, core 3", "File successfully uploaded"]
    assert device_image(sim, "/dev8/awgs/2/elf/data") == images[0]
    assert device_image(sim, "/dev8/awgs/3/elf/data") == images[1]
    assert module.getInt("elf/checksum") == binascii.crc_hqx(images[1], 0xFFFF)
    assert module.getInt("elf/status") == 0
    assert progress(module) == 1.0


def test_the_core_number_goes_before_the_file_name_part(awg, home):
    sim, module, _ = awg
    sim.set_node(path="/dev9/system/awg/channelgrouping", value=1)
    images = [write_image(elf(home, "sub/%dx.elf" % k), words=(k, k)) for k in (0, 1)]
    upload(module, device="dev9", **{"elf/file": "sub/x.elf"})
    assert module.getInt("elf/status") == 0
    assert [device_image(sim, "/dev9/awgs/%d/elf/data" % k) for k in (0, 1)] == images


def test_progress_rises_below_its_ceiling_until_the_last_core_is_done(awg, home):
    sim, module, _ = awg
    for device in ("dev8", "dev9"):
        sim.set_node(path="/%s/system/awg/channelgrouping" % device, value=-1)
    sim.set_node(path=GROUP + "devices", value="dev9,dev8")
    sim.set_node(path=GROUP + "status", value=2)
    for k in range(6):
        write_image(elf(home, "%dx.elf" % k), words=(k,) * 64)
        sim.awg_progress(serial="dev8" if k >= 2 else "dev9", core=k - 2 if k >= 2 else k, step=10)
    module.set([("device", "dev9"), ("elf/file", "x.elf"), ("elf/upload", 1)])
    module.execute()
    shown = []
    deadline = time.monotonic() + 60
    while module.getInt("elf/upload") == 1:
        assert time.monotonic() < deadline
        shown.append(progress(module))
        time.sleep(0.01)
    shown.append(progress(module))
    assert module.getInt("elf/status") == 0
    assert shown == sorted(shown), "never backwards"
    during = [p for p in shown if p != 1.0]
    assert max(during) <= 0.98 and len(set(during)) > 5
    assert shown[-1] == 1.0
    assert [line for line in status_lines(module) if line.startswith("Uploading")] == [
        "Uploading ELF file to device dev9, core 0", "Uploading ELF file to device dev9, core 1"] + [
        "Uploading ELF file to device dev8, core %d" % k for k in range(4)]


@pytest.mark.parametrize("device, node, target, revision, uploads", [
    ("dev8", "system/slaverevision", "vosket", 59845, False),
    ("dev8", "system/slaverevision", "vosket", 59846, True),
    ("dev8", "system/slaverevision", "vosket", 0, True),
    ("dev10", "system/fpgarevision", "talumbo", 38321, False),
])
def test_the_device_bitstream_revision_must_reach_the_images_minimum(awg, home, log, device, node, target,
                                                                     revision, uploads):
    sim, module, _ = awg
    sim.set_node(path="/%s/%s" % (device, node), value=revision)
    image = write_image(elf(home, "p.elf"), target=target)
    upload(module, device=device, **{"elf/file": "p.elf"})
    if uploads:
        assert status_lines(module) == ["Uploading ELF file to device %s" % device, "File successfully uploaded"]
        assert device_image(sim, "/%s/awgs/0/elf/data" % device) == image
        assert module.getInt("elf/status") == 0
    else:
        minimum = 59846 if target == "vosket" else 38322
        assert status_lines(module) == [
            "Cannot upload ELF file %s compiled for min. bitstream revision %d to device with bitstream revision %d"
            % (elf(home, "p.elf"), minimum, revision), "Elf upload failed."]
        assert module.getInt("elf/status") == 1
    skipped = "Skipping ELF file revision check due to missing device bitstream revision"
    assert (skipped in messages(log, WARNING)) == (revision == 0)


def test_a_device_progress_that_stands_still_ends_the_upload_after_about_five_seconds(awg, home):
    sim, module, _ = awg
    write_image(elf(home, "p.elf"))
    sim.awg_progress(serial="dev8", core=0, hold=50)
    started = time.monotonic()
    upload(module, device="dev8", **{"elf/file": "p.elf"})
    assert 4.5 < time.monotonic() - started < 15
    assert status_lines(module) == ["Uploading ELF file to device dev8", "Elf upload failed."]
    assert module.getInt("elf/status") == 1
    assert 0.5 <= progress(module) < 0.98


def test_a_set_during_the_upload_interrupts_it(awg, home):
    sim, module, _ = awg
    write_image(elf(home, "p.elf"))
    sim.awg_progress(serial="dev8", core=0, hold=10)
    module.set([("device", "dev8"), ("elf/file", "p.elf")])
    module.execute()
    module.set("elf/upload", 1)
    wait_until(lambda: module.getString("compiler/statusstring").startswith("Uploading"))
    module.set("compiler/waveforms", "x.csv")
    wait_until(lambda: module.getInt("elf/upload") == 0, what="the end of the upload")
    assert status_lines(module) == ["Uploading ELF file to device dev8", "Elf upload interrupted."]
    assert module.getInt("elf/status") == 1


def test_a_set_during_the_image_transfer_interrupts_it_and_the_next_upload_works(awg, home):
    sim, module, _ = awg
    write_image(elf(home, "big.elf"), extra=bytes(16 << 20))
    small = write_image(elf(home, "small.elf"))
    module.set([("device", "dev8"), ("elf/file", "big.elf")])
    module.execute()
    module.set("elf/upload", 1)
    wait_until(lambda: module.getString("compiler/statusstring").startswith("Uploading"))
    module.set("compiler/waveforms", "x.csv")
    wait_until(lambda: module.getInt("elf/upload") == 0, what="the end of the upload")
    assert status_lines(module) == ["Uploading ELF file to device dev8", "Elf upload interrupted."]
    assert module.getInt("elf/status") == 1
    assert device_image(sim, "/dev8/awgs/0/elf/data") == b"", "the transfer did not end"
    upload(module, **{"elf/file": "small.elf"})
    assert module.getInt("elf/status") == 0
    assert device_image(sim, "/dev8/awgs/0/elf/data") == small


@pytest.mark.parametrize("name, make, lines", [
    ("missing.elf", None, ["Elf upload failed."]),
    ("text.elf", lambda path: path.write_bytes(b"not an image"), ["Elf upload failed."]),
    ("odd.elf", lambda path: write_image(path, extra=b"\0\0"),
     ["Uploading ELF file to device dev8", "Elf upload failed."]),
    ("noversion.elf", lambda path: write_image(path, version=b""), ["Elf upload failed."]),
    ("norevision.elf", lambda path: write_image(path, version=b"\1\0\0\0\2\0\0\0"),
     ["Uploading ELF file to device dev8", "File successfully uploaded"]),
    ("", None, ["Elf upload failed."]),
    ("../p.elf", lambda path: None, None),
])
def test_images_and_names_that_cannot_be_uploaded(awg, home, name, make, lines):
    sim, module, _ = awg
    if make is not None and name:
        os.makedirs(str(elf(home, "")), exist_ok=True)
        make(elf(home, name))
    upload(module, device="dev8", **{"elf/file": name})
    if lines is None:
        lines = ["ELF file '../p.elf' lies outside the folder %s." % elf(home, ""), "Elf upload failed."]
    assert status_lines(module) == lines
    assert module.getInt("elf/status") == (0 if lines[-1] == "File successfully uploaded" else 1)


@pytest.mark.parametrize("device, options", [("dev10", None), ("dev8", "PID\nME")])
def test_an_image_beyond_the_device_memory_is_refused(awg, home, device, options):
    sim, module, _ = awg
    if options is not None:
        sim.set_node(path="/%s/features/options" % device, value=options)
    path = elf(home, "big.elf")
    write_image(path, target="talumbo" if device == "dev10" else "vosket")
    with open(str(path), "r+b") as f:
        f.truncate(0x10000000 + 4)
    upload(module, device=device, **{"elf/file": "big.elf"})
    assert status_lines(module) == ["Uploading ELF file to device %s" % device,
                                    "Error: ELF file too big for device memory."]
    assert module.getInt("elf/status") == 1


def test_without_a_device_nothing_is_uploaded(awg, home):
    sim, module, _ = awg
    write_image(elf(home, "p.elf"))
    upload(module, **{"elf/file": "p.elf"})
    assert status_lines(module) == ["Elf upload failed."]
    assert module.getInt("elf/status") == 1
