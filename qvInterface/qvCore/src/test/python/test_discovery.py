"""Device lookup as Python's discovery class will use it, driven through the
test program qvDiscoveryProbe against the simulator's discovery responder on
127.0.0.1 (the lookups send from 127.0.0.1 only, to the responder's ports)."""

import json
import os
import re
import socket
import subprocess

import pytest

from qvsim.discovery import DiscoveryResponder, answer, device, server

PROBE = os.path.join(os.environ.get("QV_BUILD_DIR", "build"), "bin", "qvDiscoveryProbe")

UUID4 = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"

KEYS = ["timestamp", "deviceid", "devicetype", "serveraddress", "serverport", "apilevel", "serverversion",
        "minclientrev", "discoverable", "interfaces", "connected", "available", "owner", "status", "options",
        "firmwarerev", "minserverrev"]


def run(calls, *responders):
    """Runs the calls on one lookup object that asks the responders' ports;
    returns one answer per call."""
    request = {"local": ["127.0.0.1"], "ports": [r.port for r in responders], "calls": calls}
    completed = subprocess.run([PROBE], input=json.dumps(request), capture_output=True, text=True, check=True)
    return json.loads(completed.stdout)


def result(answer):
    assert "error" not in answer, answer
    return answer["result"]


@pytest.fixture
def responder():
    with DiscoveryResponder() as r:
        yield r


def test_request_line_and_the_servers_kept(responder):
    responder.answer_with(
        answer([server("foreign")], id="someone-else"),
        answer([server("number", port=8004, addresses=["10.9.9.9"]), server("text", port="8004")]))
    servers = result(run([{"op": "discover", "timeout": 1000}], responder)[0])
    payload = responder.wait_requests(1)[0].payload.decode()
    host = re.escape(socket.gethostname())
    assert re.fullmatch(r'\{"request":"qv-discovery-request","version":"3","id":"' + host + "-" + UUID4
                        + r'","servers":""\}' + "\n", payload), payload
    assert [s["uid"] for s in servers] == ["number", "text"]
    assert [s["addresses"] for s in servers] == [["127.0.0.1"], ["127.0.0.1"]]
    assert [s["port"] for s in servers] == [8004, 8004]


@pytest.mark.parametrize("typed, expected", [
    ("192.168.1.10", {"error": "Plain IP should be provided with explicit port number.", "status": 0x801B}),
    ("myhost", {"result": "MYHOST"}),
    ("MyHost.example:8004", {"result": "MYHOST.EXAMPLE"}),
    ("192.168.1.10:8004", {"result": "192.168.1.10"}),
    ("a:b:c", {"error": "No valid device serial string.", "status": 0x801B}),
    ("dev3000.local", {"error": "Use prefixed device name (e.g. 'ondra-devNNN') in hostname context.",
                       "status": 0x801B}),
    ("dev2345:70000", {"error": "bad lexical cast: source type value could not be interpreted as target",
                       "kind": "bad_lexical_cast"}),
])
def test_find_of_typed_addresses_without_discovery(typed, expected, responder):
    answer_ = run([{"op": "find", "dev": typed}], responder)[0]
    for key, value in expected.items():
        assert answer_[key] == value
    assert responder.requests == []


@pytest.mark.parametrize("serial, family", [(1999, 1), (2000, 2), (7999, 4), (8000, 8), (11999, 16), (12000, 0)])
def test_serial_ranges_give_families(serial, family):
    parsed = result(run([{"op": "parse", "dev": f"dev{serial}"}])[0])
    assert parsed["family"] == family
    assert parsed["flags"] == (3 if family else 2)
    assert parsed["serial"] == serial


def test_without_answer_the_record_has_the_family_defaults(responder):
    answers = run([{"op": "find", "dev": "dev2345"}, {"op": "get", "dev": "dev2345"},
                   {"op": "getJSON", "dev": "DEV2345"}, {"op": "get", "dev": "nope"}], responder)
    assert result(answers[0]) == "DEV2345"
    assert 2.0 <= answers[0]["seconds"] <= 2.25
    record = result(answers[1])
    assert list(record) == KEYS
    assert record == {"timestamp": 0, "deviceid": "DEV2345", "devicetype": "", "serveraddress": "127.0.0.1",
                      "serverport": 8004, "apilevel": 6, "serverversion": "", "minclientrev": 0,
                      "discoverable": False, "interfaces": ["USB", "1GbE"], "connected": "", "available": False,
                      "owner": "", "status": "", "options": [], "firmwarerev": 0, "minserverrev": 0}
    text = result(answers[2])
    parsed = json.loads(text)
    assert list(parsed) == KEYS
    assert parsed["interfaces"] == ["USB", "1GbE"] and parsed["serverport"] == "8004"
    assert text == json.dumps(parsed, indent=4) + "\n"
    assert answers[3]["error"] == "Device not found." and answers[3]["status"] == 0x801B


def test_find_all_in_natural_order_each_once(responder):
    responder.answer_with(
        b"not json", b"{}", b' {"request":"qv-discovery-answer"}', {"id": "$id$", "servers": ""},
        answer([server("a", [device("DEV10"), device("DEV2"), device("dev3")])]),
        answer([server("b", [device("dev2"), device("DEV99")], type="webserver")]))
    answers = run([{"op": "findAll"}, {"op": "get", "dev": "dev10"}, {"op": "get", "dev": "DEV3"}], responder)
    assert result(answers[0]) == ["DEV2", "DEV10", "dev3"]
    assert result(answers[1])["discoverable"] is True
    assert result(answers[2])["deviceid"] == "dev3"


def test_find_all_without_answer_is_empty(responder):
    answers = run([{"op": "findAll"}, {"op": "get", "dev": "DEV2000"}], responder)
    assert result(answers[0]) == []
    assert answers[1]["error"] == "Device not found."


def test_the_reaching_server_gives_port_and_api_level_a_typed_port_stays(responder):
    listed = device("dev2000", connected="1GbE", connectedServerUid="srv", options="PID\n\nIA\n", available="1")
    responder.answer_with(answer([server("srv", [listed], port="8104", api_version="5", serverVersion="24.02",
                                         minClientRev="300")]))
    answers = run([{"op": "find", "dev": "dev2000"}, {"op": "get", "dev": "DEV2000"},
                   {"op": "find", "dev": "Dev2000:8010"}, {"op": "get", "dev": "dev2000"}], responder)
    first = result(answers[1])
    assert (first["serveraddress"], first["serverport"], first["apilevel"]) == ("127.0.0.1", 8104, 5)
    assert first["discoverable"] is True and first["available"] is True
    assert (first["serverversion"], first["minclientrev"], first["connected"]) == ("24.02", 300, "1GbE")
    assert first["options"] == ["PID", "", "IA"]
    assert first["devicetype"] == "PellasLI" and first["interfaces"] == ["1GbE"]
    second = result(answers[3])
    assert (second["serverport"], second["apilevel"], second["discoverable"]) == (8010, 5, True)


def test_property_getters(responder):
    answers = run([{"op": "find", "dev": "dev2345"},
                   {"op": "getPropString", "dev": "dev2345", "name": "interfaces"},
                   {"op": "getPropInteger", "dev": "dev2345", "name": "discoverable"},
                   {"op": "getPropInteger", "dev": "dev2345", "name": "serverport"},
                   {"op": "getPropInteger", "dev": "dev2345", "name": "deviceid"},
                   {"op": "getPropString", "dev": "dev2345", "name": "apilevel"}], responder)
    assert [a.get("result") for a in answers[1:4]] == ["USB\n1GbE", 0, 8004]
    assert answers[4]["error"] == "Property 'deviceid' of type Integer not found."
    assert answers[4]["status"] == 0x800E
    assert answers[5]["error"] == "Property 'apilevel' of type String not found."
