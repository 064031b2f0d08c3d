"""Node help from replies a rogue data server could send: a long option key
still gives wrapped text at once, and a deeply nested reply a RuntimeError
naming it; the process lives on."""

import json
import time

import pytest

from qvsim import Msg

HELP_PATH = "/dev8/demods/0/rate"


def reply_with(sim, text):
    payload = text.encode() + b"\0"
    sim.inject(action="blocks", msg_type=Msg.LIST_NODES_JSON,
               blocks=[{"type": Msg.LIST_NODES_JSON_REPLY, "payload": payload.hex()}])


def node_reply(options):
    return json.dumps({HELP_PATH: {"Description": " ".join(["word"] * 60), "Properties": "Read",
                                   "Type": "Double", "Unit": "None", "Options": options}})


@pytest.mark.parametrize("key_length", [76, 200])
def test_long_option_keys_give_wrapped_text_at_once(server, sim, capsys, key_length):
    key = "k" * key_length
    reply_with(sim, node_reply({key: " ".join("w%03d" % i for i in range(400))}))
    start = time.monotonic()
    server.help(HELP_PATH)
    assert time.monotonic() - start < 2.0
    out = capsys.readouterr().out
    option = out[out.index("Options:\n") + len("Options:\n"):].rstrip("\n").splitlines()
    # The key alone is wider than a line, so the text starts on the next.
    assert option[0] == "  " + key + ":" and option[1].lstrip().startswith("w000 w001")
    assert len(option) > 5
    for line in option[1:]:
        assert len(line) <= 80 and line.startswith(" " * 40) and line[40] != " ", line


def test_a_deeply_nested_reply_is_refused_by_name(server, sim):
    reply_with(sim, "[" * 100000)
    with pytest.raises(RuntimeError) as raised:
        server.help(HELP_PATH)
    assert str(raised.value) == "The node help reply is nested deeper than 64 levels."
    server.help(HELP_PATH)
