"""The modulated tone of a demodulator stream, as streamed."""

import numpy as np

from qvsim.tone import install_tone
from test_streams import streamed, subscribe
from wire import DEMOD

DEMOD_PATH = "/dev8/demods/0/sample"


def test_streamed_samples_carry_the_modulated_tone(simulator, raw_client):
    install_tone(simulator, DEMOD_PATH, 125.0, amplitude=2.0, am=0.1, pm=0.3, fm=10.0, frequency=5e3, deviation=2.0)
    subscribe(raw_client, DEMOD_PATH)
    a = np.frombuffer(streamed(raw_client, DEMOD_PATH, 300, 64), DEMOD)
    stream = simulator.node(DEMOD_PATH).stream
    k = (a["timestamp"].astype(np.int64) - stream.origin) // stream.dt
    t = k / stream.config.rate
    slow = 2 * np.pi * 10.0 * t
    z = 2.0 * (1 + 0.1 * np.cos(slow)) * np.exp(1j * (2 * np.pi * 125.0 * t + 0.3 * np.sin(slow)))
    np.testing.assert_allclose(a["x"] + 1j * a["y"], z, atol=1e-12)
    np.testing.assert_allclose(a["frequency"], 5e3 + 2.0 * np.sin(slow), atol=1e-9)
