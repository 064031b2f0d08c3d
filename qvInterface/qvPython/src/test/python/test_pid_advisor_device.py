"""The PID advisor following the instrument and writing to it: the wiring
read on every run step, a failed read, 'To Device' in each of its forms and
a failed write."""

import pytest

from pid_helpers import clear_modules  # noqa: F401 (a fixture)
from pid_helpers import (GET, make_module, quiet_for, requests, server_for, start_simulator, wait_published,
                         wait_until, warnings, writes)

PID = "/dev8/pids/0/"
PLL = "/dev8/plls/0/"


@pytest.fixture
def pellas():
    with start_simulator() as sim:
        yield sim, server_for(sim)


def test_run_steps_follow_the_pid_input_and_output(pellas):
    sim, server = pellas
    session, module = make_module(sim, server)
    wait_published(module)
    wait_until(lambda: len(requests(sim, session, GET, PID + "output")) > 5, what="repeated reads")
    assert requests(sim, session, GET, PLL + "autotimeconstant") == []
    # Input 4 is the Pellas' filtered input: another model, published anew.
    sim.set_node(path=PID + "input", value=4)
    seen = wait_published(module)
    assert seen["/bw"][0] != pytest.approx(0)
    assert "/bode" not in quiet_for(module)


def test_pll_mode_follows_the_automatic_time_constant_and_pid_mode_ignores_it(pellas):
    sim, server = pellas
    sim.set_node(path=PLL + "autotimeconstant", value=1)
    session, module = make_module(sim, server, pid__type="pll")
    wait_published(module)
    since = len(sim.received(session=session))
    wait_until(lambda: len(requests(sim, session, GET, PLL + "autotimeconstant", since)) > 3, what="PLL reads")
    assert requests(sim, session, GET, PID + "input", since) == []
    sim.set_node(path=PLL + "autotimeconstant", value=0)
    wait_published(module)
    sim.set_node(path=PLL + "autotimeconstant", value=1)
    wait_published(module)
    # Back in PID mode the PLL's setting no longer restarts the calculation.
    module.set("pid/type", "pid")
    wait_published(module)
    assert "/bode" not in quiet_for(module)


def test_output_kind_2_on_input_3_compares_the_channels(pellas):
    sim, server = pellas
    sim.set_node(path=PID + "input", value=3)
    sim.set_node(path=PID + "output", value=3)
    session, module = make_module(sim, server)
    # The family's output kinds are known after the first calculation; the
    # same channels then turn the output's sign, and the loop is calculated anew.
    wait_until(lambda: requests(sim, session, GET, PID + "inputchannel") != [], what="channel reads")
    wait_until(lambda: "/bode" not in quiet_for(module), what="the end of the publications")
    bw = module.getDouble("bw")
    sim.set_node(path=PID + "outputchannel", value=0)
    sim.set_node(path=PID + "inputchannel", value=1)
    wait_published(module)
    assert module.getDouble("bw") != bw


def test_a_failed_read_logs_the_access_warning_only(pellas, log):
    sim, server = pellas
    session, module = make_module(sim, server)
    wait_published(module)
    sim.inject(action="error", msg_type=GET, path=PID + "output", session=session)
    changes = quiet_for(module)
    assert warnings(log) == ["Could not access device in PID advisor."]
    assert "/bode" not in changes


def bw_of(module):
    return module.getDouble("bw")


# (device type, settings, the writes after todevice as (node, value or a
# function of the module)); the values are those of the parameters.
def pid_writes(module):
    get = module.getDouble
    return [("p", get("pid/p")), ("i", get("pid/i")), ("d", get("pid/d")), ("rate", get("pid/rate")),
            ("dlimittimeconstant", get("pid/dlimittimeconstant")),
            ("demod/timeconstant", get("demod/timeconstant")), ("demod/order", module.getInt("demod/order")),
            ("demod/harmonic", module.getInt("demod/harmonic"))]


TO_DEVICE = [
    ("PellasLI", {}, lambda m: pid_writes(m)),
    ("PellasLI", {"dut__source": 4},
     lambda m: pid_writes(m) + [("center", m.getDouble("dut/fcenter")), ("limitlower", -2 * bw_of(m)),
                                ("limitupper", 2 * bw_of(m))]),
    ("PellasLI", {"dut__source": 4, "pid__autolimit": 0},
     lambda m: pid_writes(m) + [("center", m.getDouble("dut/fcenter"))]),
    ("TarvoLI", {"dut__source": 4},
     lambda m: [w for w in pid_writes(m) if w[0] not in ("rate", "dlimittimeconstant")]
     + [("center", m.getDouble("dut/fcenter")), ("range", 2 * bw_of(m))]),
]


@pytest.mark.parametrize("devtype, settings, expected", TO_DEVICE)
def test_to_device_writes_the_pid_in_order(devtype, settings, expected):
    with start_simulator("dev8:PellasLI") as sim:
        server = server_for(sim)
        if devtype != "PellasLI":
            sim.add_device(serial="dev7", devtype=devtype)
        session, module = make_module(sim, server, pid__p=0.75, demod__order=3, dut__fcenter=2e5, **settings)
        if devtype != "PellasLI":
            module.set("device", "dev7")
        wait_published(module)
        module.set("todevice", 1)
        wait_until(lambda: module.getInt("todevice") == 0, limit=1, what="todevice 0")
        device = "/dev8/" if devtype == "PellasLI" else "/dev7/"
        want = [(device + "pids/0/" + node, v) for node, v in expected(module)]
        wait_until(lambda: len(writes(sim, session, device)) >= len(want), what="the writes")
        assert writes(sim, session, device) == want
        assert module.getDouble("bw") > 0


def test_to_device_in_pll_mode_writes_the_pll(pellas):
    sim, server = pellas
    session, module = make_module(sim, server, pid__type="pll", pid__p=2.0, demod__harmonic=2)
    wait_published(module)
    module.set("todevice", 1)
    get = module.getDouble
    want = [(PLL + "autotimeconstant", 0), (PLL + "autopid", 0), (PLL + "p", get("pid/p")), (PLL + "i", get("pid/i")),
            (PLL + "d", get("pid/d")), (PLL + "timeconstant", get("demod/timeconstant")),
            (PLL + "order", module.getInt("demod/order")), (PLL + "harmonic", 2)]
    wait_until(lambda: len(writes(sim, session)) >= len(want), what="the writes")
    assert writes(sim, session) == want


def test_a_failed_write_keeps_the_earlier_ones_and_clears_the_triggers(pellas, log):
    sim, server = pellas
    session, module = make_module(sim, server, auto=0)
    sim.inject(action="error", msg_type=8, path=PID + "d")
    module.set("todevice", 1)
    wait_until(lambda: warnings(log) != [], what="the warning")
    assert warnings(log) == ["Could not access device in PID advisor during 'To Device' command."]
    assert [path for path, _ in writes(sim, session)] == [PID + "p", PID + "i", PID + "d"]
    assert sim.get_node(path=PID + "p") == 1.0 and sim.get_node(path=PID + "i") == 100000.0
    assert [module.getInt(t) for t in ("calculate", "response", "tune", "todevice")] == [0, 0, 0, 0]
