"""docs/development.md's table of blocking points against scripts/waits.py:
every point the sources have has its row, every row names a point they
have, and the listing finds the kinds of waits it claims to find."""

import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DOCS = ROOT / "docs" / "development.md"
SCRIPT = ROOT / "scripts" / "waits.py"

sys.path.insert(0, str(SCRIPT.parent))
import waits  # noqa: E402

COLUMNS = 8


def table_points(text):
    """{(file, function, primitive): [row, ...]} of the tables under
    "## Blocking points"."""
    section = text.split("\n## Blocking points\n", 1)[1].split("\n## ", 1)[0]
    points = {}
    for line in section.splitlines():
        match = re.match(r"\| `([^`]+)` \| `([^`]+)` \| ([^|]+) \|", line)
        if match:
            key = (match.group(1), match.group(2), match.group(3).strip())
            points.setdefault(key, []).append(line)
    return points


def listed_points():
    return {tuple(entry.split(" ", 2)) for entry in waits.listing()}


def test_every_listed_point_has_a_row_and_every_row_a_point():
    rows = table_points(DOCS.read_text())
    listed = listed_points()
    assert [point for point in listed if point[1] == "(file scope)"] == [], "points outside any function"
    assert sorted(listed - set(rows)) == [], "points without a row in docs/development.md"
    assert sorted(set(rows) - listed) == [], "rows naming points the sources no longer have"


def test_each_row_fills_every_column():
    for key, lines in table_points(DOCS.read_text()).items():
        for line in lines:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            assert len(cells) == COLUMNS and all(cells), (key, line)


def test_the_command_the_page_names_prints_the_listing():
    out = subprocess.run([sys.executable, str(SCRIPT)], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    assert lines == sorted(lines) and len(lines) == len(set(lines))
    assert {tuple(line.split(" ", 2)) for line in lines} == listed_points()
    numbered = subprocess.run([sys.executable, str(SCRIPT), "--lines"], check=True, capture_output=True,
                              text=True).stdout.splitlines()
    assert [re.sub(r":[\d,]+ ", " ", line, count=1) for line in numbered] == lines


SOURCE_CASES = [
    # (source, [(function, primitive), ...])
    ("void Waiter::await(std::unique_lock<std::mutex>& lock) {\n"
     "  while (!m_done) {\n    m_changed.wait_for(lock, slice);\n  }\n}\n",
     [("Waiter::await", "wait_for")]),
    ("namespace vextro {\nnamespace {\nvoid pause() { std::this_thread::sleep_for(step); }\n}\n}\n",
     [("pause", "sleep_for")]),
    ("class Slot {\npublic:\n  template <class T> bool post(const T& p) {\n"
     "    return m_condition.wait_until(lock, wake) == timeout;\n  }\n};\n",
     [("Slot::post", "wait_until")]),
    ("Holder::~Holder() {\n  forward([&](Core& core) {\n    thread->try_join_until(deadline);\n  });\n}\n",
     [("Holder::~Holder", "try_join")]),
    ("class Release {\n  Release() : m_state(PyEval_SaveThread()) {}\n"
     "  ~Release() { PyEval_RestoreThread(m_state); }\n};\n",
     [("Release::~Release", "take interpreter lock")]),
    ("size_t Handle::runOne() {\n  if (ioContext.stopped()) {\n    ioContext.restart();\n  }\n"
     "  return ioContext.run_one();\n}\n",
     [("Handle::runOne", "asio run")]),
    ("void Buffer::send() {\n  while (!done) {\n    m_handle->runOne();\n  }\n}\n",
     [("Buffer::send", "runOne")]),
    ("void Log::open(const std::string& name) {\n  m_logFile.open(name, std::ios::out);\n"
     "  std::cerr << \"opened\" << std::endl;\n}\n",
     [("Log::open", "file open"), ("Log::open", "console write")]),
    ("void Session::open() {\n  socket.open(protocol, error);\n  socket.connect(endpoint, error);\n}\n",
     [("Session::open", "socket connect")]),
    ("void CoreServer::poll(double seconds,\n                      uint64_t timeout) {\n"
     "  server().poll(seconds, timeout);\n}\n",
     []),
    ("// m_changed.wait(lock) in a comment\nconst char* text = \"sleep_for(1)\";\n", []),
    ("void Engine::run() { m_module->run(); }\n", []),
]


@pytest.mark.parametrize("source, expected", SOURCE_CASES)
def test_scan_names_the_function_around_each_point(source, expected):
    assert [(function, primitive) for _, function, primitive in waits.scan(None, source)] == expected
