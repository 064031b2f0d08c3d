#!/usr/bin/env bash
# Installs what is missing, builds the Python module and runs the demo
# (scripts/demo.py) against the bundled data-server simulator.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

build="${QV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target qvPython
PYTHONPATH="$build/python:$here/simulator" /usr/bin/python3 "$here/scripts/demo.py"
