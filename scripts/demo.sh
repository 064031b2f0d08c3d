#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demo against the
# bundled data-server simulator.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"

build="${QV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
echo "The Python module qvPython is not built yet; the demo arrives with it."
