"""The waves of an AWG core as the instrument lists them: the descriptors
node (a JSON text whose "waveforms" list describes each wave, in wave-index
order) and one vector node of 16-bit words per wave, frame after frame (a
word per channel, then the marker word where the wave has markers)."""

import json

import numpy as np

# Vector element type of the waves' words (16-bit) and of the descriptors (text).
WAVE_ELEMENT_TYPE = 1
TEXT_ELEMENT_TYPE = 6
NO_WAVES = json.dumps({"waveforms": []})


def descriptors_path(serial, core):
    return "/%s/awgs/%d/waveform/descriptors" % (serial, core)


def wave_path(serial, core, index):
    return "/%s/awgs/%d/waveform/waves/%d" % (serial, core, index)


def wave_words(wave):
    """The little-endian words of a wave given by "words" (signed 16-bit
    integers) or "hex"."""
    if "hex" in wave:
        return bytes.fromhex(wave["hex"])
    return np.asarray(wave.get("words", []), dtype="<i2").tobytes()


def descriptor(wave, data):
    """A wave's entry: channels and length as texts, as the instrument
    writes them; "descriptor" adds or replaces keys."""
    channels = int(wave.get("channels", 1))
    entry = {"channels": str(channels), "length": str(len(data) // 2 // max(channels, 1)),
             "marker_bits": wave.get("marker_bits", ";".join(["0"] * max(channels, 1)))}
    entry.update(wave.get("descriptor", {}))
    return entry


def load_awg_waves(sim, serial, core, waves, descriptors=None):
    """Loads `waves` into AWG core `core` of device `serial`: wave i into
    .../waveform/waves/i (made where missing) and their entries into the
    descriptors node, whose new value streams to its subscribers.
    `descriptors`, when given, is sent as the descriptors text instead."""
    entries = []
    for index, wave in enumerate(waves):
        data = wave_words(wave)
        path = wave_path(serial, core, index)
        if sim.store.get(path) is None:
            sim.add_node(path, "vector", (WAVE_ELEMENT_TYPE, b""))
        sim.set_node(path, (WAVE_ELEMENT_TYPE, data), notify=False)
        entries.append(descriptor(wave, data))
    text = json.dumps({"waveforms": entries}) if descriptors is None else descriptors
    sim.set_node(descriptors_path(serial, core), (TEXT_ELEMENT_TYPE, text.encode()))
    return len(entries)
