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
#  2. runs the drawing benchmarks of both builds' speko_bench in turn,
#     DRAW_ROUNDS times (5 unless given), each run 10 repetitions in random
#     order: DRAW, a --benchmark_filter (BM_DrawFrameDefaults and
#     BM_DrawFrame8192 unless given); skipped where REV has no speko_bench;
#  3. runs bench/program_load.sh with both programs side by side, `seconds`
#     per case (30 unless given).
# JOBS=N sets the builds' parallel jobs (all processors unless given).
# Goals, this build to e005bcc: the vector FFT at most 0.5, the vector frame at
# most 0.75; the whole program on live input at most 0.5 and on the fastest
# test-signal drawing at most 0.85.
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-e005bcc}
runs=${2:-501}
seconds=${3:-30}
jobs=${JOBS:-$(nproc)}
dir=build/against-$rev
src=$dir/src
bin=$dir/build

cmake --preset default > /dev/null
cmake --build --preset default -j "$jobs" --target speko speko_core
if [ ! -x "$bin/shell/speko" ] || [ ! -f "$bin/core/libspeko_core.a" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$rev" | tar -x -C "$src"
  cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$bin" -j "$jobs" --target speko speko_core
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

draw=${DRAW:-BM_DrawFrameDefaults|BM_DrawFrame8192}
if cmake --build "$bin" -j "$jobs" --target speko_bench > /dev/null 2>&1; then
  cmake --build --preset default -j "$jobs" --target speko_bench > /dev/null
  medians=$dir/draw_medians.txt
  : > "$medians"
  for round in $(seq "${DRAW_ROUNDS:-5}"); do
    for which in this before; do
      exe=build/default/bench/speko_bench
      [ "$which" = before ] && exe=$bin/bench/speko_bench
      # The benchmarks choose their window system themselves (offscreen, on a
      # screen large enough). The console's table (the CSV one refuses
      # benchmarks with different counters in random order): name, time,
      # unit, CPU time, unit.
      "$exe" --benchmark_filter="$draw" --benchmark_repetitions=10 \
        --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_color=false 2>> "$dir/draw_stderr.txt" |
        awk -v which="$which" -v round="$round" '$1 ~ /_median$/ {
          name = $1; sub(/_median$/, "", name)
          us = $4 * ($5 == "ns" ? 0.001 : $5 == "ms" ? 1000 : $5 == "s" ? 1000000 : 1)
          print round, which, name, us }' >> "$medians"
    done
  done
  echo "drawing, this build against $rev (CPU microseconds, medians of ${DRAW_ROUNDS:-5} runs in turn; ratio: median of the runs' this/before):"
  awk '
    function median(list,    n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { key = $3; if (!(key in seen)) { seen[key] = 1; order[++names] = key } at[$1, $2, key] = $4; rounds[$1] = 1 }
    END {
      for (i = 1; i <= names; ++i) {
        key = order[i]; mine = ""; theirs = ""; ratios = ""
        for (r in rounds) {
          if (!((r, "this", key) in at) || !((r, "before", key) in at)) continue
          mine = mine " " at[r, "this", key]; theirs = theirs " " at[r, "before", key]
          ratios = ratios " " at[r, "this", key] / at[r, "before", key]
        }
        if (ratios == "") continue
        printf "  %-28s this %9.1f  before %9.1f  ratio %.3f\n", key, median(mine), median(theirs), median(ratios)
        ++paired
      }
      if (!paired) print "  (no benchmark of both builds has the same name: an earlier one may have other arguments)"
    }' "$medians" | sort
else
  echo "drawing: $rev builds no speko_bench; skipped"
fi
echo
bench/program_load.sh build/default/shell/speko "$seconds" "$bin/shell/speko"
echo "(goals: live at most 0.5, fastest at most 0.85)"
