#!/usr/bin/env python3
"""Lists the blocking points of the library's sources that a Python call,
the end of a Python object or the program's exit can reach: condition and
future waits, sleeps, joins, asio runs, socket and file calls, taking the
interpreter lock back and the locks held across a wait.

One point a line, sorted: `file function primitive`, the file relative to
the checkout; `--lines` adds each point's line numbers. docs/development.md
keeps the same points in its table of waits, which scripts/tests checks.
"""

import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The sources of the paths from the binding down: the binding, the core
# server, connection, lookup and command log, the module framework (not the
# modules' own folders, whose threads Python reaches only through the
# framework's request slots, joins and hand-over), the client connection,
# the session, the thread library and discovery.
TREES = (
    "qvInterface/qvPython/src/main",
    "qvInterface/qvCore/src/main/cpp/CoreServer",
    "qvInterface/qvCore/src/main/include/CoreServer",
    "qvInterface/qvCore/src/main/cpp/CoreConnection",
    "qvInterface/qvCore/src/main/include/CoreConnection",
    "qvInterface/qvCore/src/main/cpp/CoreDiscovery",
    "qvInterface/qvCore/src/main/include/CoreDiscovery",
    "qvInterface/qvCore/src/main/cpp/CommandLog",
    "qvInterface/qvCore/src/main/include/CommandLog",
    "qvInterface/qvClient_AsyncIOSocket/src/main",
    "qvAsyncIO/src/main",
    "qvThread/src/main",
    "qvDiscovery/src/main",
)
# Module framework files sit directly in these folders.
FLAT_TREES = (
    "qvInterface/qvCore/src/main/cpp/CoreModule",
    "qvInterface/qvCore/src/main/include/CoreModule",
)

PRIMITIVES = (
    ("wait", r"(?:\.|->)wait\s*\("),
    ("wait_for", r"(?:\.|->)wait_for\s*\("),
    ("wait_until", r"(?:\.|->)wait_until\s*\("),
    ("sleep_for", r"\bsleep_for\s*\("),
    ("sleep_until", r"\bsleep_until\s*\("),
    ("join", r"(?:\.|->)(?:join|join_all)\s*\(\s*\)"),
    ("try_join", r"\b(?:try_join_for|try_join_until|timed_join)\s*\("),
    ("asio run", r"\b\w*(?:[Cc]ontext|[Ss]ervice)\w*\s*(?:\.|->)(?:run|run_one|run_for|run_one_for|run_until)\s*\("),
    ("runOne", r"(?:\.|->)runOne\s*\("),
    ("runOneFor", r"(?:\.|->)runOneFor\s*\("),
    ("socket recv", r"(?<![\w:])::recv(?:from)?\s*\(|\b(?:read_some|receive|receive_from)\s*\("),
    ("socket send", r"(?<![\w:])::send(?:to)?\s*\(|\b(?:write_some|send_to)\s*\("),
    ("socket connect", r"(?<![\w:])::connect\s*\(|\bsocket\s*(?:\.|->)connect\s*\(|\basio::connect\s*\("),
    ("os poll", r"(?<![\w:])::poll\s*\(|(?<![\w:.>])select\s*\("),
    ("file open", r"\bstd::[io]?fstream\s+\w+\s*[({]|\bfopen\s*\(|(?<![\w:])::open\s*\(|"
                  r"\b\w*(?:[Ff]ile|[Ss]tream)\w*\s*(?:\.|->)open\s*\("),
    ("file write", r"(?<![\w:])::write\s*\(|\bfwrite\s*\(|"
                   r"\b\w*(?:[Ff]ile|[Ss]tream)\w*\s*(?:\.|->)(?:write|flush|close)\s*\("),
    ("name lookup", r"\bresolver\s*(?:\.|->)resolve\s*\("),
    ("console write", r"\bstd::(?:cerr|clog|cout)\b|\bstderr\b"),
    ("take interpreter lock", r"\bPyEval_RestoreThread\s*\(|\bPyGILState_Ensure\s*\("),
)

CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype",
           "alignof", "static_assert", "defined", "noexcept", "throw"}
SCOPE_WORDS = re.compile(r"\b(class|struct|union|namespace|enum)\b\s*([A-Za-z_]\w*)?")
NAMED_CALL = re.compile(r"(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*(?:<[^<>;{}()]*>\s*)?\(")


def strip_code(text):
    """The text with comments, string and character literals blanked
    (newlines kept, so line numbers stay), and preprocessor lines dropped."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            k = text.find("(", i)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + "".join(ch if ch == "\n" else " " for ch in text[i + 2:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):
                out.append(c)  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    lines = "".join(out).split("\n")
    return "\n".join("" if line.lstrip().startswith("#") else line for line in lines)


def block_name(header):
    """What a `{` opens, from the code before it back to the last `;`, `{`
    or `}`: ("scope", name) for a class or namespace, ("function", name) for
    a function body, ("block", None) for anything else (lambdas, control
    statements, initialisers)."""
    header = re.sub(r"\b(?:public|private|protected)\s*:(?!:)", " ", header)
    header = re.sub(r"\btemplate\s*<(?:[^<>]|<[^<>]*>)*>", " ", header).strip()
    scope = SCOPE_WORDS.search(header)
    if scope and "(" not in header[:scope.start()]:
        return "scope", scope.group(2) if scope.group(1) in {"class", "struct", "union"} else None
    if re.search(r"\]\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?\s*(?:mutable\s*)?(?:->[^{]*)?$", header):
        return "block", None
    if not header.endswith(")") and not re.search(
            r"\)\s*(?:const|noexcept|override|final|mutable|\s|->[\w:<>,\s*&]+)*$", header) \
            and not re.search(r"\)\s*:", header):
        return "block", None
    for call in NAMED_CALL.finditer(header):
        name = re.sub(r"\s+", "", call.group(1))
        last = name.split("::")[-1]
        if last in CONTROL:
            return "block", None
        if last in {"operator"}:
            continue
        before = header[:call.start()]
        if re.search(r"[=(,]\s*$", before) or before.rstrip().endswith("return"):
            return "block", None
        return "function", name
    return "block", None


def scan(path, text):
    """[(line, function, primitive)] of one source file."""
    code = strip_code(text)
    points = []
    stack = []  # (kind, name)
    header_start = 0
    line_starts = [0]
    for m in re.finditer("\n", code):
        line_starts.append(m.end())

    def function_here():
        """The innermost function around, named with its class when it is
        defined inside one."""
        for depth in range(len(stack) - 1, -1, -1):
            kind, name = stack[depth]
            if kind == "function":
                classes = [n for k, n in stack[:depth] if k == "scope" and n]
                return name if "::" in name or not classes else classes[-1] + "::" + name
        return None

    primitives = [(label, re.compile(pattern)) for label, pattern in PRIMITIVES]
    for lineno, line in enumerate(code.split("\n"), start=1):
        found = sorted((m.start(), label) for label, pattern in primitives for m in pattern.finditer(line))
        for col, ch in enumerate(line):
            while found and found[0][0] == col:
                points.append((lineno, function_here() or "(file scope)", found.pop(0)[1]))
            at = line_starts[lineno - 1] + col
            if ch == "{":
                stack.append(block_name(code[header_start:at]))
                header_start = at + 1
            elif ch == "}":
                if stack:
                    stack.pop()
                header_start = at + 1
            elif ch == ";":
                header_start = at + 1
    return points


def source_files():
    files = []
    for tree in TREES:
        files += (ROOT / tree).rglob("*")
    for tree in FLAT_TREES:
        files += (ROOT / tree).glob("*")
    return sorted(f for f in set(files) if f.suffix in {".cpp", ".hpp"} and f.is_file())


def listing(with_lines=False):
    """The points, one `file function primitive` entry each, sorted; points
    of one primitive in one function are one entry (with all their lines)."""
    entries = {}
    for f in source_files():
        rel = f.relative_to(ROOT).as_posix()
        for lineno, function, primitive in scan(f, f.read_text(errors="replace")):
            entries.setdefault((rel, function, primitive), []).append(lineno)
    out = []
    for (rel, function, primitive), lines in sorted(entries.items()):
        where = rel + (":" + ",".join(map(str, lines)) if with_lines else "")
        out.append(f"{where} {function} {primitive}")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", action="store_true", help="add the line numbers of each point")
    args = parser.parse_args()
    sys.stdout.write("".join(line + "\n" for line in listing(args.lines)))


if __name__ == "__main__":
    main()
