"""Demodulator samples that follow a swept oscillator, and the log of the
samples a stream sent."""

import struct

import numpy as np

from qvsim import Msg
from qvsim.sweptresponse import GOLDEN_ANGLE, install_swept_response, lorentzian, start_sample_log
from test_streams import streamed, subscribe
from wire import DEMOD

DEMOD_PATH = "/dev8/demods/0/sample"
OSC_PATH = "/dev8/oscs/0/freq"


def set_frequency(client, value):
    (reply,) = client.replies(client.request(Msg.SET_DOUBLE, OSC_PATH, struct.pack("<d", value)))
    assert reply.type == Msg.SET_REPLY


def test_samples_follow_the_oscillator_from_the_tick_of_its_set(simulator, raw_client):
    simulator.set_node(OSC_PATH, 900.0)
    install_swept_response(simulator, DEMOD_PATH, OSC_PATH, center=1000.0, width=50.0, noise=0.02)
    log = start_sample_log(simulator, DEMOD_PATH)
    subscribe(raw_client, DEMOD_PATH)
    before = np.frombuffer(streamed(raw_client, DEMOD_PATH, 20, 64), DEMOD)
    set_frequency(raw_client, 1010.0)
    set_tick = simulator.node(OSC_PATH).timestamp
    after = np.frombuffer(streamed(raw_client, DEMOD_PATH, 400, 64), DEMOD)
    got = np.concatenate([before, after])

    expected_f = np.where(got["timestamp"] >= set_tick, 1010.0, 900.0)
    assert np.array_equal(got["frequency"], expected_f)
    assert (expected_f == 1010.0).any() and (expected_f == 900.0).any()
    k = (got["timestamp"] - got["timestamp"][0]) // (got["timestamp"][1] - got["timestamp"][0])
    z = lorentzian(expected_f, 1000.0, 50.0)
    # The ripple turns by the golden angle per sample index (records read
    # while waiting for the set reply are missing from `got`).
    ripple = (got["y"] - z.imag) + 1j * (got["x"] - z.real)
    assert np.allclose(np.abs(ripple), 0.02, rtol=1e-9)
    turn = ripple * np.exp(-1j * GOLDEN_ANGLE * k.astype(float))
    assert np.allclose(turn, turn[0], atol=1e-9)

    # Every streamed sample is in the log, the ones `got` skipped too.
    logged = log.columns()
    logged_ts = np.array(logged["timestamp"], dtype=np.uint64)
    assert np.all(np.diff(logged_ts.astype(np.int64)) > 0)
    at = np.searchsorted(logged_ts, got["timestamp"])
    assert np.array_equal(logged_ts[at], got["timestamp"])
    assert np.array_equal(np.array(logged["x"])[at], got["x"])
    later = log.columns(since=int(set_tick))
    assert min(later["timestamp"]) >= set_tick and set(later["frequency"]) == {1010.0}

