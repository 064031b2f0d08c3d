"""The sweeper's parameters from Python, against the simulator: defaults,
clamps, the corrections of the sweep range and settling, the read-only
remaining time, the device list of two devices of different frequency
range, and the grid node."""

import math

import pytest

from conftest import WARNING, messages

DEPRECATION = ("Sweeper: Deprecated usage of tc settling time specification. "
               "Use settling/inaccuracy instead. "
               "Will use first order settling behavior to convert 5tc to 0.00673795 inaccuracy setting.")


@pytest.fixture
def sweeper(sim, server):
    for serial, maxfreq in (("dev1", 5e8), ("dev2", 6e8), ("dev5", 6e8)):
        sim.add_device(serial=serial, devtype="PellasLI", maxfreq=maxfreq)
    return server.sweep()


def test_defaults(sweeper):
    doubles = {"start": 1000.0, "stop": 1e6, "bandwidth": 100.0, "settling/inaccuracy": 0.01, "settling/tc": 5.0,
               "maxbandwidth": 1250000.0, "omegasuppression": 60.0}
    assert {path: sweeper.getDouble(path) for path in doubles} == doubles
    integers = {"samplecount": 100, "bandwidthcontrol": 2, "order": 0, "loopcount": 1, "scan": 0, "xmapping": 0}
    assert {path: sweeper.getInt(path) for path in integers} == integers
    assert sweeper.getString("gridnode") == "oscs/0/freq"
    assert math.isnan(sweeper.getDouble("remainingtime"))


@pytest.mark.parametrize("path, value, stored", [
    ("samplecount", 1, 2),
    ("loopcount", 5000, 1000),
    ("settling/inaccuracy", 0.5, 0.1),
    ("settling/inaccuracy", 1e-30, 1e-15),
])
def test_clamps(sweeper, path, value, stored):
    sweeper.set(path, value)
    assert sweeper.getDouble(path) == stored


def test_settling_tc_sets_a_first_order_inaccuracy_with_a_deprecation_warning(sweeper, log):
    sweeper.set("settling/tc", 4.0)
    sweeper.set("settling/tc", 5.0)
    assert sweeper.getDouble("settling/inaccuracy") == pytest.approx(math.exp(-5.0), rel=1e-15)
    assert messages(log, WARNING).count(DEPRECATION) == 1


def test_start_equal_to_stop_moves_stop(sweeper):
    sweeper.set("start", 1e6)
    assert (sweeper.getDouble("start"), sweeper.getDouble("stop")) == (1e6, 1e6 + 0.01)


def test_remaining_time_is_read_only(sweeper):
    with pytest.raises(RuntimeError, match="^Path remainingtime is read-only.$"):
        sweeper.set("remainingtime", 1.0)


def test_two_devices_keep_the_smaller_maximum_frequency(sweeper):
    sweeper.set("device", "dev2")
    sweeper.set("stop", 6e8)
    assert sweeper.getDouble("stop") == 6e8
    sweeper.set("device", "dev1,dev2")
    assert sweeper.getDouble("stop") == 5e8


def test_ill_formed_device_list_is_refused(sweeper):
    with pytest.raises(RuntimeError, match="^One or more device serials in device list 'dev1,,dev2' is ill formed$"):
        sweeper.set("device", "dev1,,dev2")
        sweeper.getString("device")


def test_grid_node_with_a_device_selects_it(sweeper):
    sweeper.set("device", "dev1,dev2")
    sweeper.set("gridnode", "/dev5/oscs/1/freq")
    assert sweeper.getString("device") == "dev5"
    assert sweeper.getString("gridnode") == "/dev5/oscs/1/freq"


def test_awg_trigger_grid_node_turns_awg_control_on(sweeper):
    sweeper.set("gridnode", "awgs/0/sweep/awgtrigs/1")
    assert sweeper.getInt("awgcontrol") == 1
