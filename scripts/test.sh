#!/usr/bin/env bash
# Builds SPEKO and runs the whole test suite. Exits non-zero on any failure.
# Usage: scripts/test.sh [preset]   (default, debug, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)" --timeout 300
