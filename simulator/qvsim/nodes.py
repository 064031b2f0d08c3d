"""The node tree of the simulated server: typed nodes, path patterns with
wildcards (letter case ignored), listings and JSON descriptions."""

import functools
import json
import re
from dataclasses import dataclass, field

import numpy as np

from .records import SAMPLE_KINDS
from .vectors import as_vector, VECTOR_ELEMENTS

VALUE_KINDS = ("double", "integer", "complex", "string", "program", "vector")
STREAM_KINDS = tuple(SAMPLE_KINDS) + ("scope",)
KINDS = VALUE_KINDS + STREAM_KINDS

TYPE_NAMES = {
    "double": "Double", "integer": "Integer (64 bit)", "complex": "Complex Double",
    "string": "String", "program": "Integer (64 bit)", "vector": "Vector",
    "demod": "Demodulator Sample", "auxin": "Auxiliary Input Sample", "dio": "DIO Sample",
    "double_stream": "Double", "integer_stream": "Integer (64 bit)", "complex_stream": "Complex Double",
    "counter": "Counter Sample", "trigger": "Trigger Sample", "impedance": "Impedance Sample",
    "scope": "Scope Wave",
}

# Listing flags, as the client passes them on.
RECURSIVE, ABSOLUTE, LEAVES_ONLY, SETTINGS_ONLY = 0x1, 0x2, 0x4, 0x8
STREAMING_ONLY, SUBSCRIBED_ONLY, BASE_CHANNEL, GET_ONLY = 0x10, 0x20, 0x40, 0x80
EXCLUDE_STREAMING, EXCLUDE_VECTORS = 0x100000, 0x1000000


def split_path(path):
    return [p for p in path.strip().split("/") if p]


@functools.lru_cache(maxsize=None)
def _natural_part_key(part):
    return tuple(int(t) if t.isdigit() else t for t in re.split(r"(\d+)", part.lower()))


def natural_key(parts):
    # Parts repeat across thousands of paths; each is split once.
    return [_natural_part_key(p) for p in parts]


class Pattern:
    """A node path that may hold '*' wildcards: a wildcard matches within one
    path component, and every path below a matching path matches too."""

    def __init__(self, text):
        self.text = text
        self.parts = split_path(text)
        self._res = [re.compile("[^/]*".join(re.escape(s) for s in p.split("*")), re.I) for p in self.parts]

    def matches(self, parts):
        if len(parts) < len(self._res):
            return False
        return all(r.fullmatch(p) for r, p in zip(self._res, parts))

    @property
    def depth(self):
        return len(self.parts)


def split_path_list(text):
    return [p for p in re.split(r"[,\n]", text) if p.strip()]


@dataclass(eq=False)
class Node:
    path: str
    kind: str
    value: object = None
    timestamp: int = 0
    setting: bool = True
    readonly: bool = False
    timestamped: bool = True
    unit: str = "None"
    description: str = ""
    options: dict = None
    minimum: float = None
    maximum: float = None
    elem_type: int = None
    device: str = None
    stream: object = None
    extra: dict = field(default_factory=dict)

    def __post_init__(self):
        if self.kind not in KINDS:
            raise ValueError("unknown node kind '%s'" % self.kind)
        self.path = "/" + "/".join(split_path(self.path))
        self.parts = split_path(self.path.lower())
        self.key = self.path.lower()
        if self.streaming:
            self.setting = False
            self.readonly = True
        self.value = self.coerce(self.default_value() if self.value is None else self.value)

    @property
    def streaming(self):
        return self.kind in STREAM_KINDS

    def default_value(self):
        return {"double": 0.0, "integer": 0, "complex": 0j, "string": b"", "program": 0,
                "vector": (self.elem_type or 0, b"")}.get(self.kind)

    def coerce(self, value):
        """The stored form of a value: float, int, complex, bytes, or
        (element type, bytes) for vectors; clamped to the node's range."""
        k = self.kind
        if k == "double":
            v = float(value)
        elif k in ("integer", "program"):
            v = round_half_away(value) if isinstance(value, float) else int(value)
        elif k == "complex":
            return complex(value)
        elif k == "string":
            return value.encode() if isinstance(value, str) else bytes(value)
        elif k == "vector":
            if isinstance(value, tuple):
                return int(value[0]), bytes(value[1])
            return as_vector(value, self.elem_type)
        else:
            return value
        if self.minimum is not None and v < self.minimum:
            v = type(v)(self.minimum)
        if self.maximum is not None and v > self.maximum:
            v = type(v)(self.maximum)
        return v

    def plain_value(self):
        """The value in a JSON-friendly form (vectors as hex, bytes as text)."""
        v = self.value
        if self.kind == "complex":
            return [v.real, v.imag]
        if self.kind == "string":
            return v.decode("utf-8", "replace")
        if self.kind == "vector":
            return {"elem_type": v[0], "hex": v[1].hex()}
        if isinstance(v, np.void):
            return {n: v[n].item() for n in v.dtype.names}
        if self.kind == "scope":
            return None
        return v

    def properties(self):
        props = ["Read"]
        if not self.readonly:
            props.append("Write")
        if self.setting:
            props.append("Setting")
        if self.streaming:
            props.append("Stream")
        return ", ".join(props)

    def type_name(self):
        if self.kind == "vector" and self.elem_type is not None:
            return "Vector of %s" % VECTOR_ELEMENTS[self.elem_type][0]
        return TYPE_NAMES[self.kind]


def round_half_away(x):
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


class NodeStore:
    """Nodes by lower-cased path. `visible` hides the nodes of devices that
    are not connected."""

    def __init__(self):
        self._nodes = {}

    def add(self, node):
        self._nodes[node.key] = node
        return node

    def remove(self, pattern):
        p = Pattern(pattern)
        gone = [k for k, n in self._nodes.items() if p.matches(n.parts)]
        for k in gone:
            del self._nodes[k]
        return len(gone)

    def get(self, path):
        return self._nodes.get("/" + "/".join(split_path(path.lower())))

    def all(self):
        return list(self._nodes.values())

    def match(self, pattern, visible=lambda n: True):
        """Leaves at or below the paths that the pattern (or comma list of
        patterns) names, in natural order, each once. A plain path of a
        node is looked up directly (nodes are leaves), so setting thousands
        of nodes one by one does not walk the tree each time."""
        if "*" not in pattern and "," not in pattern and "\n" not in pattern:
            node = self.get(pattern)
            if node is not None:
                return [node] if visible(node) else []
        pats = [Pattern(p) for p in split_path_list(pattern)] or [Pattern("")]
        found = [n for n in self._nodes.values() if visible(n) and any(p.matches(n.parts) for p in pats)]
        return sorted(found, key=lambda n: natural_key(n.parts))

    def select(self, pattern, flags, visible, subscribed=frozenset()):
        """Leaves under the pattern that pass the listing filters."""
        def keep(n):
            if flags & SETTINGS_ONLY and not n.setting:
                return False
            if flags & STREAMING_ONLY and not n.streaming:
                return False
            if flags & EXCLUDE_STREAMING and n.streaming:
                return False
            if flags & EXCLUDE_VECTORS and n.kind == "vector":
                return False
            if flags & SUBSCRIBED_ONLY and n.key not in subscribed:
                return False
            if flags & BASE_CHANNEL and any(p.isdigit() and p != "0" for p in n.parts):
                return False
            return True
        return [n for n in self.match(pattern, visible) if keep(n)]

    def listing(self, pattern, flags, visible, subscribed=frozenset()):
        """Paths for a node list: the children of each matched path, or all
        paths below with the recursive flag; upper case, absolute or
        relative to the matched path."""
        pat = Pattern(pattern)
        depth = pat.depth
        out = {}
        for n in self.select(pattern, flags, visible, subscribed):
            parts = n.path.upper().split("/")[1:]
            if len(parts) == depth:
                out[tuple(parts)] = depth - 1
                continue
            if flags & RECURSIVE:
                ends = [len(parts)] if flags & LEAVES_ONLY else range(depth + 1, len(parts) + 1)
            else:
                if flags & LEAVES_ONLY and len(parts) != depth + 1:
                    continue
                ends = [depth + 1]
            for e in ends:
                out[tuple(parts[:e])] = depth
        result = []
        for parts in sorted(out, key=natural_key):
            if flags & ABSOLUTE:
                result.append("/" + "/".join(parts))
            else:
                result.append("/".join(parts[out[parts]:]))
        return result

    def describe(self, pattern, flags, visible, subscribed=frozenset()):
        """JSON text describing the leaves that a listing would name."""
        doc = {}
        wanted = set(self.listing(pattern, flags | ABSOLUTE | LEAVES_ONLY, visible, subscribed))
        for n in self.select(pattern, flags, visible, subscribed):
            name = n.path.upper()
            if name not in wanted:
                continue
            entry = {"Node": name, "Description": n.description, "Properties": n.properties(),
                     "Type": n.type_name(), "Unit": n.unit}
            if n.options:
                entry["Options"] = {str(k): v for k, v in n.options.items()}
            doc[name] = entry
        return json.dumps(doc, indent=1) + "\n"
