"""The PID and PLL units: stream/rate steers the PID streams, and the plant
behind a PID streams an error that follows the coefficients, so that after
a set and a synchronisation no sample shows the old ones."""

import struct

import numpy as np
import pytest

from qvsim import Msg
from qvsim.pidnodes import PidPlant, install_pid_plant
from wire import record

ERROR = "/dev8/pids/0/stream/error"


def set_double(client, path, value):
    (reply,) = client.replies(client.request(Msg.SET_DOUBLE, path, struct.pack("<d", value)))
    assert reply.type == Msg.SET_REPLY


def error_samples(blocks):
    out = []
    for b in blocks:
        if b.type == Msg.DATA and b.tag == 0:
            vt, count, path, item = record(b)
            if path == ERROR:
                assert vt == 32 and len(item) == 16 * count
                out.append(np.frombuffer(item, dtype=[("timestamp", "<u8"), ("value", "<f8")]))
    return np.concatenate(out) if out else np.zeros(0, dtype=[("timestamp", "<u8"), ("value", "<f8")])


def collect(client, samples):
    got = []
    n = 0
    while n < samples:
        s = error_samples([client.recv()])
        got.append(s)
        n += len(s)
    return np.concatenate(got)


def test_the_units_have_their_settings(simulator):
    for path in ("/dev8/pids/0/input", "/dev8/pids/0/outputchannel", "/dev8/pids/0/demod/order",
                 "/dev8/plls/1/autotimeconstant", "/dev8/plls/0/harmonic"):
        assert simulator.node(path).kind == "integer", path
    for path in ("/dev8/pids/0/p", "/dev8/pids/0/limitupper", "/dev8/pids/0/stream/rate", "/dev8/plls/0/timeconstant"):
        assert simulator.node(path).kind == "double", path


@pytest.mark.parametrize("rate", [220000.0, 2000.0])
def test_stream_rate_steers_the_error_stream(simulator, raw_client, rate):
    set_double(raw_client, "/dev8/pids/0/stream/rate", rate)
    raw_client.replies(raw_client.request(Msg.SUBSCRIBE, ERROR))
    ts = collect(raw_client, 200)["timestamp"].astype(np.int64)
    assert np.all(np.diff(ts) == round(60e6 / rate))


def test_after_a_set_and_a_sync_every_error_sample_shows_the_new_coefficients(simulator, raw_client):
    simulator.stream_config(ERROR, rate=220000.0)
    plant = install_pid_plant(simulator, offset=-2.0, gains={"p": 1.0, "d": 10.0})
    raw_client.replies(raw_client.request(Msg.SUBSCRIBE, ERROR))
    for p in np.linspace(1.0, 3.0, 15):
        set_double(raw_client, "/dev8/pids/0/p", p)
        tag = raw_client.request(Msg.SYNC)
        raw_client.recv_until(lambda b: b.tag == tag)
        values = collect(raw_client, 500)["value"]
        assert np.all(values == plant.mean()), p
        assert plant.mean() == pytest.approx(p - 2.0)


def test_a_plant_takes_only_coefficients_and_adds_its_noise(simulator):
    with pytest.raises(ValueError, match="rate"):
        PidPlant(simulator, "/dev8/pids/0/", gains={"rate": 1.0})
    plant = install_pid_plant(simulator, offset=0.5, noise=0.1, seed=3)
    values = plant(np.arange(100000), np.zeros(100000, dtype=np.uint64))["value"]
    assert values.mean() == pytest.approx(0.5, abs=2e-3)
    assert values.std() == pytest.approx(0.1, rel=2e-2)
