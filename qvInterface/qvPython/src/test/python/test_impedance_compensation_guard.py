"""How a compensation from Python ends when something goes wrong: a load
out of tolerance, a parameter set while a trace is swept, the device's
2T/4T mode changed between two steps (put back) or during one (the
compensation invalidated), and the third load following the device between
2T and 4T."""

import time

from impedance_helpers import bench, compensation  # noqa: F401 (fixtures)

MODE = "/dev2/imps/0/mode"
INVALIDATED = "Calibration data were invalidated as some settings changed during compensation."
RESET = "Reseted following parameters as they were changed between compensation steps:"
MODE_CHANGED = "Please do not change 2T/4T mode during compensation."


def test_a_load_out_of_tolerance_fails_its_step(compensation):
    c = compensation("dev2", mode=7)
    c.step(0.1)
    c.step(1e9, 5e-12)
    status, step, message = c.step(1060.0)
    assert message.endswith("\nCalibration failed. Measurement value out of tolerance. "), message
    assert (status, step) == (3, 2)
    assert c.module.getInt("calibrate") == 0


def test_a_parameter_set_while_sweeping_interrupts_the_step(compensation):
    # Precise: a sweep of several seconds.
    c = compensation("dev2", mode=7, precision=1)
    c.connect(0.1)
    c.module.set("calibrate", 1)
    c.wait_for_sweep()
    began = time.monotonic()
    c.module.set("comment", "interrupting")
    c.wait_for(lambda: c.module.getInt("calibrate") == 0)
    # Well before the sweep of ten points could have ended.
    assert time.monotonic() - began < 1.0
    assert c.module.getString("message").endswith("\nCalibration interrupted.")
    assert (c.module.getInt("status"), c.module.getString("comment")) == (0, "interrupting")


def test_a_mode_changed_between_steps_is_put_back(bench, compensation):
    sim, _ = bench
    c = compensation("dev2", mode=7)
    c.step(0.1)
    sim.set_node(path=MODE, value=1)
    status, step, message = c.step(1e9, 5e-12)
    assert message.startswith(RESET + "\n" + MODE_CHANGED + "\nStarted calibration step OPEN.\n"), message
    assert message.endswith("Calibration step OPEN successfully finished.")
    assert (status, step) == (3, 2)
    assert sim.get_node(path=MODE) == 0
    # Seen in 2T between the steps and in 4T again after them.
    c.wait_for(lambda: c.module.getDouble("loads/2/r") == 1000.0, limit=2)


def test_a_mode_changed_during_a_step_invalidates_the_compensation(bench, compensation):
    sim, _ = bench
    c = compensation("dev2", mode=7)
    c.step(0.1)
    c.connect(1e9, 5e-12)
    c.module.set("calibrate", 1)
    c.wait_for_sweep()
    sim.set_node(path=MODE, value=1)
    c.wait_for(lambda: c.module.getInt("calibrate") == 0, limit=60)
    assert c.module.getString("message") == INVALIDATED + "\n" + MODE_CHANGED
    assert (c.module.getInt("status"), sim.get_node(path=MODE)) == (0, 1)


def test_the_third_load_follows_the_device_between_2t_and_4t(bench, compensation):
    sim, _ = bench
    c = compensation("dev2", mode=4)
    status, _, _ = c.step(1000.0)
    assert status == 4

    def switch(mode):
        sim.set_node(path=MODE, value=mode)
        # The module reads the mode at every run step.
        time.sleep(0.2)
        return c.module.getDouble("loads/2/r"), c.module.getInt("status")

    assert switch(1) == (100000.0, 0)
    assert switch(0) == (1000.0, 0)
    c.module.set("loads/2/r", 2200.0)
    assert switch(1)[0] == 2200.0
    assert switch(0)[0] == 2200.0
