"""Importing qvPython: the module's attributes, the list flags, what a
missing numpy does, and what import leaves alone."""

import os
import re
import subprocess
import sys
import textwrap

import qvPython

FLAGS = [("all", 0x00), ("none", 0x00), ("recursive", 0x01), ("absolute", 0x02), ("leavesonly", 0x04),
         ("leafsonly", 0x04), ("settingsonly", 0x08), ("streamingonly", 0x10), ("subscribedonly", 0x20),
         ("basechannel", 0x40), ("getonly", 0x80), ("excludestreaming", 0x100000), ("excludevectors", 0x1000000)]


def run_python(code, **env):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=dict(os.environ, **env))


def test_documentation_and_version(server):
    assert qvPython.__doc__ == "Valtor Instruments Corvane Python API Driver."
    release, revision = qvPython.__version__.rsplit(".", 1)
    assert re.fullmatch(r"\d\d\.\d\d", release) and revision.isdigit()
    assert (release, int(revision)) == (server.version(), server.revision())


def test_list_flags_are_named_ints_exported_into_the_module():
    enum = qvPython.qvListEnum
    for name, value in FLAGS:
        flag = getattr(enum, name)
        assert isinstance(flag, int) and int(flag) == value, name
        assert getattr(qvPython, name) is flag, name
    assert int(qvPython.excludevectors) == 16777216 and int(qvPython.excludestreaming) == 1048576
    assert enum.all == enum.none and enum.leavesonly == enum.leafsonly
    # Of two names of one value, the later one names the value.
    assert enum.values[0] is enum.none and enum.values[4] is enum.leafsonly
    assert qvPython.recursive | qvPython.absolute == 3


def test_list_flags_docstring():
    doc = qvPython.qvListEnum.__doc__
    assert doc.startswith("Enumeration for listNodes\n"
                          "    qvPython.qvListEnum.all -> 0x00\n"
                          "        The default flag, returning a simple listing of the given node\n"
                          "    qvPython.qvListEnum.none -> 0x00\n")
    assert ("    qvPython.qvListEnum.leavesonly -> 0x04\n"
            "        Returns only nodes that are leaves, which means the they are\n"
            "        at the outermost level of the tree.\n"
            "    qvPython.qvListEnum.leafsonly -> 0x04\n") in doc
    assert doc.endswith("    qvPython.qvListEnum.excludestreaming -> 0x100000\n"
                        "        Excludes streaming nodes.\n"
                        "    qvPython.qvListEnum.excludevectors -> 0x1000000\n"
                        "        Excludes vector nodes.")
    assert [line.split(".")[-1].split(" ")[0] for line in doc.splitlines() if " -> " in line] == \
        [name for name, _ in FLAGS]


def test_import_without_numpy_fails_with_its_own_message():
    r = run_python("""
        import sys
        sys.modules["numpy"] = None
        try:
            import qvPython
        except ImportError as e:
            print(e)
        """)
    assert r.stdout.strip() == "Failed to import numpy. Is it installed?"
    assert "ImportError: numpy.core.multiarray failed to import" in r.stderr


def test_import_starts_no_thread_opens_no_socket_and_writes_no_log(tmp_path):
    user = "qvimport%d" % os.getpid()
    r = run_python("""
        import os
        import numpy
        def link(fd):
            try:
                return os.readlink("/proc/self/fd/" + fd)
            except FileNotFoundError:  # the listing's own descriptor
                return ""
        def state():
            fds = [link(fd) for fd in os.listdir("/proc/self/fd")]
            return len(os.listdir("/proc/self/task")), sum(f.startswith("socket:") for f in fds)
        before = state()
        import qvPython
        print(before == state())
        """, USER=user, HOME=str(tmp_path))
    assert r.returncode == 0 and r.stdout.strip() == "True", r.stderr
    assert not [p for p in os.listdir("/tmp") if p.endswith("Log_" + user)]
    assert not list(tmp_path.iterdir())
