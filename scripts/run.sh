#!/usr/bin/env bash
# Builds SPEKO and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target speko
cd build/default
exec ./shell/speko "$@"
