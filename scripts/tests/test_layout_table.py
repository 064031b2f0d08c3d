"""docs/development.md's layout table against the tree: every folder of the
tree has its row, every row its folder, and each library's row names every
folder of its source and header trees and no folder it lacks."""

import pathlib
import re
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DOCS = ROOT / "docs" / "development.md"

# Below src/ and src/main/, these folders are a library's usual places; any
# other is named in its row by its path from the library.
USUAL = {"src": {"main", "test", "fuzz"}, "src/main": {"cpp", "include"}}
SOURCE_TREES = ("src/main/cpp/", "src/main/include/")


def table_rows(text):
    """{folder: holds} of the table under "## Layout"."""
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        match = re.match(r"\| `([^`]+/)` \| (.*) \|$", line)
        if match:
            rows[match.group(1)] = match.group(2)
    return rows


def folders_of(files, prefix):
    """Every folder below `prefix` that holds files, as paths from it ending in "/"."""
    found = set()
    for f in files:
        if f.startswith(prefix):
            parts = f[len(prefix):].split("/")[:-1]
            found.update("/".join(parts[:n]) + "/" for n in range(1, len(parts) + 1))
    return found


def library_folders(files, row):
    """The folders a library's row names: those of its source and header
    trees, and its unusual places below src/ and src/main/."""
    named = set()
    for tree in SOURCE_TREES:
        named |= folders_of(files, row + tree)
    for parent, usual in USUAL.items():
        for folder in folders_of(files, row + parent + "/"):
            if folder.count("/") == 1 and folder[:-1] not in usual:
                named.add(parent + "/" + folder)
    return named


def layout_faults(files, rows):
    faults = []
    for f in sorted(files):
        if "/" not in f or any(f.startswith(row) for row in rows):
            continue
        parts = f.split("/")[:-1]
        folder = next("/".join(parts[:n]) + "/" for n in range(1, len(parts) + 1)
                      if not any(row.startswith("/".join(parts[:n]) + "/") for row in rows))
        fault = f"folder {folder} is missing from the layout table"
        if fault not in faults:
            faults.append(fault)
    for row, holds in rows.items():
        if not any(f.startswith(row) for f in files):
            faults.append(f"table row {row} names no folder")
            continue
        if not any(f.startswith(row + tree) for tree in SOURCE_TREES for f in files):
            continue
        folders = library_folders(files, row)
        named = set(re.findall(r"`([^`\s]+/)`", holds))
        faults += [f"table row {row} does not name {folder}" for folder in sorted(folders - named)]
        faults += [f"table row {row} names {folder}, which is no folder of it"
                   for folder in sorted(named - folders)]
    return faults


def tracked_files():
    listing = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True)
    return listing.stdout.splitlines()


def test_table_is_true_to_the_tree():
    assert layout_faults(tracked_files(), table_rows(DOCS.read_text())) == []


TABLE = """# Page

## Layout

| Directory | Holds |
|---|---|
| `lib/` | a library (`Part/`, `Part/Inner/`, `src/extra/`) |
| `group/one/` | a library in a group |
| `tools/` | tools |

## Next
"""

TREE = ["README.md", "lib/CMakeLists.txt", "lib/src/main/cpp/Part/A.cpp", "lib/src/main/include/Part/Inner/A.hpp",
        "lib/src/extra/run.cpp", "lib/src/test/cpp/Unnamed/ATest.cpp", "group/one/src/main/cpp/B.cpp",
        "tools/run.sh"]


@pytest.mark.parametrize("added, removed, fault", [
    # A folder at the top that no row names.
    (["misc/notes.txt"], [], "folder misc/ is missing from the layout table"),
    # A new library beside the rows of its group.
    (["group/two/src/main/cpp/C.cpp"], [], "folder group/two/ is missing from the layout table"),
    # A row whose folder has gone.
    ([], ["tools/run.sh"], "table row tools/ names no folder"),
    # A folder of a library's source tree that its row leaves out.
    (["lib/src/main/cpp/Other/B.cpp"], [], "table row lib/ does not name Other/"),
    (["lib/src/main/include/Part/Deep/B.hpp"], [], "table row lib/ does not name Part/Deep/"),
    # An unusual place below src/main/.
    (["lib/src/main/resources/a.xml"], [], "table row lib/ does not name src/main/resources/"),
    # A folder the row names that the library lacks.
    ([], ["lib/src/main/include/Part/Inner/A.hpp"], "table row lib/ names Part/Inner/, which is no folder of it"),
])
def test_names_each_fault(added, removed, fault):
    files = [f for f in TREE if f not in removed] + added
    assert layout_faults(files, table_rows(TABLE)) == [fault]


def test_fixture_tree_fits_its_table():
    assert layout_faults(TREE, table_rows(TABLE)) == []
