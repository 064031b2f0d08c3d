"""Many nodes as one dictionary: flat by whole paths, nested by path
segments through the path tree."""

import collections

import numpy as np
import pytest

import qvConversionTest as qc
from qvsim.protocol import VT
from qvsim.records import DOUBLE_TS


def node(*values):
    a = np.zeros(len(values), DOUBLE_TS)
    a["value"] = values
    return qc.event_node(VT.DOUBLE_TS, a, len(a), path="/any")


def value(d):
    return d["value"].tolist()


def test_flat_and_nested_forms_of_a_poll_result():
    entries = [("/dev8/demods/0/sample", node(1.0)), ("/dev8/demods/1/sample", node(2.0)),
               ("/dev8/oscs/0/freq", node(3.0))]
    flat = qc.tree_to_python(entries, flat=True)
    assert type(flat) is dict and sorted(flat) == sorted(p for p, _ in entries)
    assert value(flat["/dev8/demods/1/sample"]) == [2.0]

    nested = qc.tree_to_python(entries)
    assert list(nested) == ["dev8"] and sorted(nested["dev8"]) == ["demods", "oscs"]
    assert sorted(nested["dev8"]["demods"]) == ["0", "1"]
    assert list(nested["dev8"]["demods"]["0"]) == ["sample"]
    assert value(nested["dev8"]["demods"]["0"]["sample"]) == [1.0]
    assert value(nested["dev8"]["demods"]["1"]["sample"]) == [2.0]
    assert value(nested["dev8"]["oscs"]["0"]["freq"]) == [3.0]


def test_empty_collections():
    assert qc.tree_to_python([]) == {} and qc.tree_to_python([], flat=True) == {}
    assert qc.nodes_to_python([]) == {}
    empty = qc.nodes_to_python([], flat=True)
    assert type(empty) is collections.OrderedDict and not empty


def test_empty_nodes():
    # A missing node (null pointer) counts as a node without data.
    entries = [("/a/none", qc.none_node()), ("/a/nochunks", qc.empty_node(VT.DEMOD_SAMPLE)),
               ("/a/null", qc.null_node())]
    assert qc.tree_to_python(entries) == {"a": {"none": {}, "nochunks": {}, "null": {}}}
    assert qc.tree_to_python(entries, flat=True) == {"/a/none": [], "/a/nochunks": [], "/a/null": []}
    assert qc.convert(qc.null_node()) == []


def test_a_node_under_another_nodes_path_is_kept():
    # /a/b is also the parent level of /a/b/c: its own data sits under "".
    entries = [("/a/b", node(1.0)), ("/a/b/c", node(2.0)), ("/a/x", qc.empty_node(VT.DOUBLE_TS)),
               ("/a/x/y", node(3.0))]
    nested = qc.tree_to_python(entries)
    assert sorted(nested["a"]["b"]) == ["", "c"]
    assert value(nested["a"]["b"][""]) == [1.0] and value(nested["a"]["b"]["c"]) == [2.0]
    assert nested["a"]["x"][""] == {} and value(nested["a"]["x"]["y"]) == [3.0]
    assert sorted(qc.tree_to_python(entries, flat=True)) == ["/a/b", "/a/b/c", "/a/x", "/a/x/y"]


def test_paths_without_segments():
    assert value(qc.tree_to_python([("/", node(5.0))])) == [5.0]
    assert qc.tree_to_python([("", qc.empty_node(VT.DOUBLE))]) == {}
    nested = qc.tree_to_python([("//", node(5.0)), ("/b", node(6.0))])
    assert sorted(nested) == ["", "b"] and value(nested[""]) == [5.0]


def test_slashes_and_letter_case():
    nested = qc.tree_to_python([("/x//y/", node(1.0)), ("/X/y", node(2.0))])
    assert sorted(nested) == ["X", "x"] and value(nested["x"]["y"]) == [1.0]
    assert value(qc.tree_to_python([("x/y", node(4.0))])["x"]["y"]) == [4.0]


def test_leading_zeros_stay_distinct():
    entries = [("/dev8/demods/7/sample", node(1.0)), ("/dev8/demods/07/sample", node(2.0))]
    demods = qc.tree_to_python(entries)["dev8"]["demods"]
    assert sorted(demods) == ["07", "7"]
    assert value(demods["7"]["sample"]) == [1.0] and value(demods["07"]["sample"]) == [2.0]


def test_node_lists_keyed_by_their_own_paths():
    first, second, again = node(1.0), node(2.0), node(3.0)
    for n, path in ((first, "/dev8/b"), (second, "/dev8/a"), (again, "/dev8/b")):
        n.set_origin(path)
    flat = qc.nodes_to_python([first, second, again], flat=True)
    assert type(flat) is collections.OrderedDict
    assert list(flat) == ["/dev8/b", "/dev8/a"] and value(flat["/dev8/b"]) == [3.0]
    nested = qc.nodes_to_python([first, second, again])
    assert value(nested["dev8"]["b"]) == [3.0] and value(nested["dev8"]["a"]) == [2.0]


def test_path_tree_with_cell_indices():
    # Trees built with cell indices (as for MAT files): a field of several
    # cells becomes a list, cells never filled empty dicts.
    nested = qc.mattree_to_python([("/dev8/demods/2/sample", node(2.0)), ("/dev8/demods/0/sample", node(0.0))],
                                  numeric_as_index=True)
    cells = nested["dev8"]["demods"]["sample"]
    assert isinstance(cells, list) and len(cells) == 3
    assert value(cells[0]) == [0.0] and cells[1] == {} and value(cells[2]) == [2.0]


def test_path_index_is_bounded():
    with pytest.raises(RuntimeError, match=r"Cell index 4000000000 in path '/a/4000000000/b' is out of range"):
        qc.mattree_to_python([("/a/4000000000/b", node(1.0))], numeric_as_index=True)
