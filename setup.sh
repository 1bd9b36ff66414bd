#!/usr/bin/env bash
# Installs what Tavorine needs to build and run (the tests' tools are ./run-tests.sh's),
# builds it, installs it for this user and starts it.
#   ./setup.sh            everything, then start Tavorine
#   PREFIX=/some/dir ./setup.sh   install somewhere else than ~/.local
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

prefix="${PREFIX:-$HOME/.local}"
# The program alone; ./run-tests.sh builds the tests and benchmarks into the same tree.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DTAVORINE_TESTS=OFF -DTAVORINE_BENCH=OFF
cmake --build build --target tavorine -j"$(nproc)"
cmake --install build
scripts/install-menu-entry.sh "$prefix"

echo "Tavorine is installed in $prefix/lib/tavorine (its events are kept in TAVORINE.CFG there)."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: start it from your desktop with $prefix/bin/tavorine"
  exit 0
fi
nohup "$prefix/bin/tavorine" >/dev/null 2>&1 &
echo "Tavorine started."
