"""Settings nodes of an instrument beyond its basic ones, so that a device's
settings hold every kind a settings file keeps: a complex value, vectors
of each element type (0 to 6), and the enable and automatic-mode nodes
that are switched off before settings are loaded."""

from .vectors import as_vector

# Vector settings by element type, each with its initial elements.
VECTOR_SETTINGS = {
    0: ("/system/vectors/uint8", [1, 2]),
    1: ("/system/vectors/uint16", [1000]),
    2: ("/system/vectors/uint32", [70000]),
    3: ("/system/vectors/uint64", [1 << 40]),
    4: ("/system/vectors/float", [0.5]),
    5: ("/system/vectors/double", [0.25, 0.125]),
    6: ("/system/vectors/text", "text"),
}


def settings_nodes(dev, counts, add):
    """Adds the nodes with `add(path, kind, value, **props)`."""
    onoff = {0: "Off", 1: "On"}
    add("/system/calib/offset", "complex", complex(0.5, -0.25))
    for elem_type, (path, initial) in VECTOR_SETTINGS.items():
        add(path, "vector", as_vector(initial, None if elem_type == 6 else elem_type), elem_type=elem_type)
    for i in range(counts["sigouts"]):
        add("/sigouts/%d/autorange" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    add("/extrefs/0/enable", "integer", 0, options=onoff, minimum=0, maximum=1)
    for i in range(2):
        add("/plls/%d/enable" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
        add("/plls/%d/autobw" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
        add("/plls/%d/autocoeff" % i, "integer", 0, options=onoff, minimum=0, maximum=1)
    # Listed after the vectors, so a load ends with a plain value.
    add("/triggers/in/0/level", "double", 0.5, unit="V")
