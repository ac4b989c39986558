#!/usr/bin/env bash
# Builds and runs the benchmarks, prints the core's table for N 8192 (scalar
# against vector code, and against FFTW), then measures the whole program's
# load.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target speko_bench speko_core_summary speko_server_load speko
build/default/bench/speko_bench "$@"
echo
build/default/bench/speko_core_summary 8192
echo
bench/program_load.sh build/default/shell/speko
echo
build/default/bench/speko_server_load 10  # SPEKO's and the sound servers' load, per path
echo
build/default/bench/speko_server_load --beside-jaaa 30  # SPEKO live beside jaaa, where jaaa is installed
echo
bench/analyse_hour.sh build/default  # speko-analyse on an hour of audio, beside a numpy/scipy pool where installed
