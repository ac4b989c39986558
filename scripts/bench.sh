#!/usr/bin/env bash
# Builds and runs the benchmarks, then measures the whole program's load.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target speko_bench speko
build/default/bench/speko_bench "$@"
bench/program_load.sh build/default/shell/speko
