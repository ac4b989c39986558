#!/usr/bin/env bash
# Builds SPEKO and runs the whole test suite. Exits non-zero on any failure.
# Usage: scripts/test.sh [preset...]   (default, debug, asan, tsan)
# Without a preset: default, then asan (AddressSanitizer and
# UndefinedBehaviorSanitizer), then tsan (ThreadSanitizer), each in its own
# build tree; this is what CI runs. Every preset named is built and tested
# even when an earlier one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)

scripts/deps.sh
failed=()
for preset in "${presets[@]}"; do
  echo "=== preset $preset"
  start=$SECONDS
  # The tests against real sound servers (label sound_server) mostly wait
  # for real time, so they run beside the others in a second ctest of their
  # own rather than in the others' slots. The test lists are brought up to
  # date first (ctest -N), so the two never write them at the same time.
  if cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" -j "$(nproc)" &&
     ctest --preset "$preset" -N >/dev/null &&
     { ctest --preset "$preset" -L sound_server -j 6 --timeout 300 > "build/$preset/sound_server_tests.log" 2>&1 &
       sound=$!
       others=0
       ctest --preset "$preset" -LE sound_server -j "$(nproc)" --timeout 300 || others=$?
       wait "$sound" && sound=0 || sound=$?
       cat "build/$preset/sound_server_tests.log"
       [ "$others" -eq 0 ] && [ "$sound" -eq 0 ]; }; then
    echo "=== preset $preset passed in $((SECONDS - start)) s"
  else
    echo "=== preset $preset FAILED after $((SECONDS - start)) s"
    failed+=("$preset")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
