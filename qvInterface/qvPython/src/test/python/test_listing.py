"""Node listings and sub-tree reads of qvDAQServer: the flags the simulator
receives for positional and keyword flags, the argument errors, and get()
and getList() compared with the nodes the simulator holds."""

import warnings

import pytest

from qvsim import Msg

DEMOD = "/dev8/demods/0"


def last_flags(sim, msg_type):
    return sim.received(type=msg_type)[-1]["fields"]["flags"]


@pytest.mark.parametrize("args, keywords, flags", [
    ((), {}, 0x2),
    ((0,), {}, 0),
    ((3,), {"recursive": False}, 2),
    ((), {"all": True, "recursive": True}, 1),
    ((), {"recursive": 1, "absolute": None}, 1),
    ((0,), {"leafsonly": True, "settingsonly": True, "basechannelonly": True}, 0x4 | 0x8 | 0x40),
    ((0,), {"getonly": True, "excludestreaming": True, "excludevectors": True}, 0x80 | 0x100000 | 0x1000000),
])
def test_listNodes_merges_positional_and_keyword_flags(sim, server, args, keywords, flags):
    paths = server.listNodes(DEMOD, *args, **keywords)
    assert last_flags(sim, Msg.LIST_NODES) == flags
    assert paths == [p.upper() if flags & 0x2 else p for p in paths]
    assert all(isinstance(p, str) for p in paths)


def test_listNodes_returns_what_the_server_lists(sim, server):
    expected = sim.list_nodes(path=DEMOD, flags=0x3)
    assert server.listNodes(DEMOD, recursive=True) == expected
    assert "/DEV8/DEMODS/0/ORDER" in [p.upper() for p in expected]


def test_listNodes_takes_qvListEnum_values(sim, server):
    import qvPython
    server.listNodes(DEMOD, qvPython.qvListEnum.recursive | qvPython.qvListEnum.absolute)
    assert last_flags(sim, Msg.LIST_NODES) == 0x3


def test_listNodesJSON_enforces_recursive_absolute_leaves(sim, server):
    text = server.listNodesJSON(DEMOD, streamingonly=True)
    assert isinstance(text, str)
    assert last_flags(sim, Msg.LIST_NODES_JSON) == 0x10
    server.listNodesJSON(DEMOD, 7)     # positional flags pass unchanged
    assert last_flags(sim, Msg.LIST_NODES_JSON) == 7
    server.listNodesJSON(DEMOD)
    assert last_flags(sim, Msg.LIST_NODES_JSON) == 0
    for keyword in ["recursive", "absolute", "leavesonly", "leafsonly"]:
        with pytest.raises(TypeError, match="^got an unexpected flag '%s'$" % keyword):
            server.listNodesJSON(DEMOD, **{keyword: True})


@pytest.mark.parametrize("call, error, text", [
    (lambda s: s.listNodes(DEMOD, recursive=True, bogus=True), TypeError, "got an unexpected flag 'bogus'"),
    (lambda s: s.listNodes(DEMOD, 0, 0), TypeError,
     "listNodes() takes from 1 to 2 positional arguments but more were given"),
    (lambda s: s.listNodesJSON(DEMOD, 0, 0), TypeError,
     "listNodesJSON() takes from 1 to 2 positional arguments but more were given"),
    (lambda s: s.listNodes(DEMOD, recursive="yes"), TypeError, None),
    (lambda s: s.listNodes(DEMOD, -1), OverflowError, None),
    (lambda s: s.listNodes(recursive=True), IndexError, None),
    (lambda s: s.listNodes(), TypeError, None),
    (lambda s: s.get(DEMOD, 1), TypeError, "second positional argument of get() must be boolean"),
    (lambda s: s.get(DEMOD, False, 0, 0), TypeError,
     "get() takes from 1 to 3 positional arguments but more were given"),
])
def test_listing_argument_errors_come_before_any_request(sim, server, call, error, text):
    before = len(sim.received())
    with pytest.raises(error) as raised:
        call(server)
    if text is not None:
        assert str(raised.value) == text
    assert [e for e in sim.received()[before:] if e["type"] in (Msg.LIST_NODES, Msg.LIST_NODES_JSON,
                                                                 Msg.GET_NODES)] == []


def test_keywords_leave_the_callers_dict_alone(sim, server):
    keywords = {"all": True, "recursive": True}
    server.listNodes(DEMOD, **keywords)
    assert keywords == {"all": True, "recursive": True}


def test_get_returns_nested_or_flat_trees_of_the_settings(sim, server):
    nested = server.get(DEMOD)
    assert last_flags(sim, Msg.GET_NODES) == 0x8
    order = sim.get_node(path=DEMOD + "/order")
    assert nested["dev8"]["demods"]["0"]["order"]["value"][0] == order
    flat = server.get(DEMOD, False, flat=True)
    assert type(flat).__name__ == "OrderedDict"
    assert flat[DEMOD + "/order"]["value"][0] == order
    assert set(flat) == {p.lower() for p in sim.list_nodes(path=DEMOD, flags=0x1 | 0x2 | 0x4 | 0x8)}
    assert server.get(DEMOD, True).keys() == flat.keys()


def test_get_without_flags_refuses_a_path_without_settings(sim, server):
    with pytest.raises(TypeError) as raised:
        server.get("/dev8/features")
    assert str(raised.value) == ("get() failed to return any node for path '/dev8/features' "
                                 "with default flags (settingsonly=True).")
    # The first path of a list that comes back empty is named.
    with pytest.raises(TypeError, match="for path '/dev8/features' with"):
        server.get(DEMOD + "/order, /dev8/features,/dev8/status")
    # Any flags given, as keyword or positionally, mean the caller expects what comes.
    assert server.get("/dev8/features", all=False) == {}
    assert last_flags(sim, Msg.GET_NODES) == 0x8
    features = server.get("/dev8/features", False, 0, flat=True)
    assert "/dev8/features/serial" in features


def test_getList_warns_and_returns_path_value_pairs(sim, server):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pairs = server.getList(DEMOD + "/order")
    assert [str(w.message) for w in caught] == ["getList(...) is deprecated in favor of get(...)"]
    assert caught[0].category is DeprecationWarning
    assert [type(p) for p in pairs] == [list] and pairs[0][0] == DEMOD + "/order"
    assert pairs[0][1]["value"].tolist() == [sim.get_node(path=DEMOD + "/order")]
    assert last_flags(sim, Msg.GET_NODES) == 0x8
    with pytest.warns(DeprecationWarning):
        server.getList(DEMOD, flags=0x1)
    assert last_flags(sim, Msg.GET_NODES) == 0x1
