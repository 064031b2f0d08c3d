"""What a compensation step reads and sets on the device, from Python: the
first step's preparation in order on both families, the input ranges and
the drive of every range condition, the output put back after every step
as it was at the first, and the drive limit of an internal compensation."""

import pytest

from conftest import messages
from impedance_helpers import STATUS, bench, compensation  # noqa: F401 (fixtures)

AMPLITUDE, OUTPUT_RANGE = "/sigouts/0/amplitudes/0", "/sigouts/0/range"
TRACKED = [("get", "/imps/0/mode"), ("get", "/imps/0/voltage/inputselect"), ("get", "/imps/0/current/inputselect")]
GUARDED = ["/imps/0/mode", "/imps/0/auto/inputrange", "/system/impedance/calib/cablelength",
           "/imps/0/calib/internal/enable", "/imps/0/calib/user/enable", "/imps/0/voltage/invert",
           "/imps/0/current/invert", "/imps/0/voltage/inputselect", "/imps/0/current/inputselect"]


def step_log(c, since):
    """The reads and sets of a step made from entry `since` on, without the
    device inputs that every run step reads before and after it."""
    log = c.device_log(since)
    out, k = [], 0
    while k < len(log):
        if log[k:k + 3] == TRACKED:
            k += 3
            continue
        out.append(log[k])
        k += 1
    while out and out[0] in TRACKED:
        out.pop(0)
    while out and out[-1] in TRACKED:
        out.pop()
    return out


def preparation(compdelay):
    return ([("get", "/imps/0/voltage/demodselect"), ("get", "/imps/0/current/demodselect"),
             ("get", "/imps/0/output/demod"), ("get", "/imps/0/output/select")] +
            ([("get", "/system/compdelay/delays/0"), ("get", "/system/compdelay/delays/1")] if compdelay else []) +
            [("set", "/imps/0/enable", 1), ("get", "/system/impedance/filter"),
             ("set", "/system/impedance/application", 0), ("get", "/imps/0/voltage/invert"),
             ("get", "/imps/0/current/invert"), ("set", "/imps/0/auto/inputrange", 1),
             ("set", "/imps/0/auto/bw", 0), ("set", "/sigouts/0/enables/0", 1), ("get", AMPLITUDE),
             ("get", OUTPUT_RANGE), ("set", "/imps/0/calib/internal/enable", 1),
             ("set", "/imps/0/calib/user/enable", 0)] +
            [("get", path) for path in GUARDED] + [("get", "/imps/0/mode")])


# The short's range condition: Ondra's current input on 10 mA, Tarvo's
# external amplifier set to a gain of 100 from the device's 1000.
RANGES = {
    "dev2": [("get", AMPLITUDE), ("set", "/currins/0/range", 0.01), ("set", "/sigins/0/range", 3.0),
             ("set", AMPLITUDE, min(100 * 0.9 * 0.01, 1.0)), ("set", OUTPUT_RANGE, min(100 * 0.9 * 0.01, 1.0) / 0.9)],
    "dev1": [("get", AMPLITUDE), ("get", "/zctrls/0/tamp/0/currentgain"), ("set", "/zctrls/0/tamp/0/currentgain", 100),
             ("get", "/zctrls/0/tamp/0/voltagegain"), ("get", "/zctrls/0/tamp/0/offset"),
             ("set", "/sigins/0/range", 1.0), ("set", "/sigins/1/range", 1.0),
             ("set", AMPLITUDE, min(50 * 0.5 * 0.01, 1.0))],
}


def same(entries, expected):
    """Entries equal, values to float precision (ranges travel as floats)."""
    if [e[:2] for e in entries] != [e[:2] for e in expected]:
        return False
    return all(len(e) == 2 or e[2] == pytest.approx(x[2], rel=1e-6) for e, x in zip(entries, expected))


@pytest.mark.parametrize("device", ["dev2", "dev1"])
def test_the_first_step_reads_and_sets_the_device_in_order(compensation, device):
    c = compensation(device, mode=7)
    since = c.mark()
    c.step(0.1)
    log = step_log(c, since)
    expected = (preparation(compdelay=device == "dev2") + RANGES[device] + [("get", path) for path in GUARDED] +
                [("set", OUTPUT_RANGE, 1.0), ("set", AMPLITUDE, 1.0)])
    assert same(log, expected), log


def drives(log):
    """(current range, voltage range, amplitude, output range) of every
    range condition an Ondra step set."""
    out = []
    for k, entry in enumerate(log):
        if entry[:2] == ("set", "/currins/0/range"):
            assert [e[1] for e in log[k + 1:k + 4]] == ["/sigins/0/range", AMPLITUDE, OUTPUT_RANGE]
            out.append((entry[2], log[k + 1][2], log[k + 2][2], log[k + 3][2]))
    return out


def test_each_load_range_gets_the_drive_both_inputs_allow(compensation):
    c = compensation("dev2", mode=4)
    since = c.mark()
    status, _, message = c.step(1000.0)
    assert status == 4, message
    log = step_log(c, since)
    found = drives(log)
    assert len(found) == 3
    # Each range starts from the amplitude set last, the first from the device's 1 V.
    limit = 1.0
    for current, voltage, amplitude, output in found:
        expected = min(voltage * 0.9 * 1100 / 1000, 1100 * 0.9 * current, limit)
        assert amplitude == pytest.approx(expected, rel=1e-12)
        assert output == pytest.approx(amplitude / 0.9, rel=1e-12)
        limit = amplitude
    (micro,) = [d for d in found if d[0] == pytest.approx(1e-6)]
    assert micro[2:] == (pytest.approx(0.00099, rel=1e-6), pytest.approx(0.0011, rel=1e-6))
    # Each load range is measured with the input's auto range held off.
    assert log.count(("set", "/imps/0/auto/inputrange", 0)) == 3
    assert log[-2:] == [("set", OUTPUT_RANGE, 1.0), ("set", AMPLITUDE, 1.0)]


@pytest.mark.parametrize("amplitude, output_range", [(0.0, 1.5), (0.7, 1.5)])
def test_the_output_goes_back_to_what_the_first_step_read(bench, compensation, amplitude, output_range):
    sim, _ = bench
    c = compensation("dev2", mode=3)
    sim.set_node(path="/dev2" + AMPLITUDE, value=amplitude)
    sim.set_node(path="/dev2" + OUTPUT_RANGE, value=output_range)
    for r, cap in ((0.1, 0.0), (1e9, 5e-12)):
        since = c.mark()
        status, _, message = c.step(r, cap)
        assert message.endswith("successfully finished."), message
        log = step_log(c, since)
        assert log[-2:] == [("set", OUTPUT_RANGE, output_range), ("set", AMPLITUDE, amplitude)], log
        assert (sim.get_node(path="/dev2" + AMPLITUDE), sim.get_node(path="/dev2" + OUTPUT_RANGE)) == \
            (amplitude, output_range)
        # Changed between the steps, the output still goes back to the first step's.
        sim.set_node(path="/dev2" + AMPLITUDE, value=0.25)
    assert status == 3


def test_an_internal_compensation_drives_at_most_0_3_volt(bench, compensation, log):
    c = compensation("dev2", mode=16)
    since = c.mark()
    c.connect(0.1)
    c.module.set("calibrate", 1)
    # Two range conditions, then any set interrupts the step.
    c.wait_for(lambda: len([e for e in c.device_log(since) if e[:2] == ("set", AMPLITUDE)]) >= 2)
    c.module.set("comment", "stop")
    c.wait_for(lambda: c.module.getInt("calibrate") == 0)
    assert c.module.getString("message").endswith("Calibration interrupted.")
    sets = [e[2] for e in c.device_log(since) if e[:2] == ("set", AMPLITUDE)]
    # The last one puts the device's own amplitude back.
    assert sets[-1] == 1.0
    assert sets[:-1] and max(sets[:-1]) == pytest.approx(0.3, rel=1e-12)
    assert [m for m in messages(log, STATUS) if m.startswith("Current input range set to ")]
