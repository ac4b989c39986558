#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the profile reader's fuzzer.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
# New inputs go to build/fuzz/corpus/profile (seeded from fuzz/corpus/profile);
# a crash leaves its input in build/fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target profile_fuzz

corpus=build/fuzz/corpus/profile
artifacts=build/fuzz/artifacts
mkdir -p "$corpus" "$artifacts"
cp -n fuzz/corpus/profile/* "$corpus"/ 2>/dev/null || true
build/fuzz/fuzz/profile_fuzz "$corpus" \
  -max_total_time="$seconds" -max_len=1200000 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1
