#!/usr/bin/env bash
# This build beside another commit's, in paired runs:
#
#   bench/against.sh [REV] [runs] [seconds]
#
# builds REV (e005bcc, the code before the transform's lanes took
# neighbouring twiddles, unless given) from git into build/against-REV with
# the default preset's build type, then
#  1. links REV's core library, its symbols renamed, with this build's into
#     speko_core_against (bench/summary/core_against.cpp), where the two take
#     turns call by call, `runs` times (501 unless given): the frame and the
#     transform at N 8192 on the vector and the scalar code;
#  2. runs bench/program_load.sh with both programs side by side, `seconds`
#     per case (30 unless given).
# Goals, this build to e005bcc: the vector FFT at most 0.5, the vector frame at
# most 0.75; the whole program on live input at most 0.5 and on the fastest
# test-signal drawing at most 0.85.
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-e005bcc}
runs=${2:-501}
seconds=${3:-30}
dir=build/against-$rev
src=$dir/src
bin=$dir/build

cmake --preset default > /dev/null
cmake --build --preset default -j "$(nproc)" --target speko speko_core
if [ ! -x "$bin/shell/speko" ] || [ ! -f "$bin/core/libspeko_core.a" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$rev" | tar -x -C "$src"
  cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$bin" -j "$(nproc)" --target speko speko_core
fi

# REV's core under other names: every symbol it defines gets the prefix
# speko_before_, except the standard library's inline copies.
nm --defined-only -g "$bin/core/libspeko_core.a" | awk 'NF == 3 { print $3 }' | sort -u |
  grep -v -E '^(_ZNSt|_ZZNSt|DW\.ref)' | awk '{ print $1, "speko_before_" $1 }' > "$dir/renamed.txt"
objcopy --redefine-syms="$dir/renamed.txt" "$bin/core/libspeko_core.a" "$dir/libspeko_core_before.a"
"${CXX:-c++}" -O2 -std=c++20 -ffp-contract=off -Icore/include -Ibase/include bench/summary/core_against.cpp \
  build/default/core/libspeko_core.a "$dir/libspeko_core_before.a" -o "$dir/speko_core_against"

echo "core, this build against $rev:"
"$dir/speko_core_against" "$runs"
echo "(goals: vector FFT at most 0.5, vector frame at most 0.75)"
echo
bench/program_load.sh build/default/shell/speko "$seconds" "$bin/shell/speko"
echo "(goals: live at most 0.5, fastest at most 0.85)"
