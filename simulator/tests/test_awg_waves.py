"""The AWG waves of a device and the sample clock an AWG client follows:
waves loaded into a core's wave nodes, their descriptors as JSON text
streamed to subscribers, and a sample clock that clients set and that
streams to its subscribers."""

import json
import struct

import numpy as np

from qvsim import Msg
from qvsim.control import ControlServer
from wire import record

CLOCK = "/dev8/system/clocks/sampleclock/freq"


def subscribe(client, path):
    client.replies(client.request(Msg.SUBSCRIBE, path))


def vector_bytes(client):
    """Element type and data of the next streamed one-frame vector."""
    vt, _, path, item = record(client.recv())
    assert vt == 67
    return path, struct.unpack_from("<QHIII", item)[4], item[42:]


def test_waves_fill_their_nodes_and_the_descriptors_stream_to_subscribers(simulator, raw_client):
    simulator.add_device("dev9", counts={"awgs": 3})
    descriptors = "/dev9/awgs/2/waveform/descriptors"
    assert json.loads(simulator.get_node(descriptors)[1]) == {"waveforms": []}
    subscribe(raw_client, descriptors)
    two_channels = np.arange(-6, 6, dtype=np.int16)
    count = ControlServer(simulator).call("awg_waves", {"serial": "dev9", "core": 2, "waves": [
        {"words": two_channels.tolist(), "channels": 2, "marker_bits": "1;1"},
        {"words": [7, -32768], "descriptor": {"length": 10000001}},
    ]})
    assert count == 2
    path, elem_type, data = vector_bytes(raw_client)
    assert (path, elem_type) == (descriptors, 6)
    assert json.loads(data) == {"waveforms": [
        {"channels": "2", "length": "6", "marker_bits": "1;1"},
        {"channels": "1", "length": 10000001, "marker_bits": "0"},
    ]}
    assert simulator.get_node("/dev9/awgs/2/waveform/waves/0") == (1, two_channels.astype("<i2").tobytes())
    assert simulator.get_node("/dev9/awgs/2/waveform/waves/1") == (1, struct.pack("<hh", 7, -32768))


def test_a_given_descriptors_text_replaces_the_list(simulator):
    ControlServer(simulator).call("awg_waves", {"serial": "dev8", "descriptors": "{\"waveforms\": ["})
    assert simulator.get_node("/dev8/awgs/0/waveform/descriptors") == (6, b"{\"waveforms\": [")


def test_a_client_sets_the_sample_clock_and_its_subscribers_get_the_new_value(simulator, raw_client):
    subscribe(raw_client, CLOCK)
    raw_client.request(Msg.SET_DOUBLE, CLOCK, struct.pack("<d", 1.8e9))
    vt, _, path, item = record(raw_client.recv_until(lambda b: b.tag == 0)[-1])
    assert (vt, path, struct.unpack_from("<d", item, 8)[0]) == (32, CLOCK, 1.8e9)
    assert simulator.get_node(CLOCK) == 1.8e9
