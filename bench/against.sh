#!/usr/bin/env bash
# This build beside another commit's, in paired runs:
#
#   bench/against.sh [REV] [rounds] [seconds]
#
# builds REV (e005bcc, the code before the transform's lanes took
# neighbouring twiddles, unless given) from git into build/against-REV with
# the default preset's flags, then
#  1. runs the core's table for N 8192 from both builds in turns, `rounds`
#     times (7 unless given), and prints the medians of the rounds and the
#     ratios of this build to the other for the frame and each stage;
#  2. runs bench/program_load.sh with both programs side by side, `seconds`
#     per case (30 unless given).
# Goals, this build to e005bcc: the vector FFT at most 0.5, the vector frame at
# most 0.75; the whole program on live input at most 0.5 and on the fastest
# test-signal drawing at most 0.85.
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-e005bcc}
rounds=${2:-7}
seconds=${3:-30}
src=build/against-$rev/src
bin=build/against-$rev/build

cmake --preset default > /dev/null
cmake --build --preset default -j "$(nproc)" --target speko speko_core_summary
if [ ! -x "$bin/shell/speko" ] || [ ! -x "$bin/bench/speko_core_summary" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$rev" | tar -x -C "$src"
  cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$bin" -j "$(nproc)" --target speko speko_core_summary
fi

out=$(mktemp -d /tmp/speko-against-XXXXXX)
trap 'rm -rf "$out"' EXIT
for r in $(seq 1 "$rounds"); do
  build/default/bench/speko_core_summary 8192 101 > "$out/this.$r"
  "$bin/bench/speko_core_summary" 8192 101 > "$out/other.$r"
done

# The stage rows of a table: name, scalar, vector (microseconds).
rows() { awk 'NR > 2 && NF == 4 && $1 != "ours/FFTW," { print $1, $2, $3 }' "$@"; }
echo "core at N 8192, this build against $rev: medians of $rounds rounds taken in turn (microseconds)"
printf '%-12s %9s %9s %9s %9s %9s %9s\n' "" "scalar" "other" "ratio" "vector" "other" "ratio"
for stage in frame signal window FFT magnitudes; do
  for r in $(seq 1 "$rounds"); do
    paste <(rows "$out/this.$r" | awk -v s="$stage" '$1 == s') <(rows "$out/other.$r" | awk -v s="$stage" '$1 == s')
  done | awk -v s="$stage" '
    function median(v, k,   i, j, t) {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    { k++; ts[k] = $2; tv[k] = $3; os[k] = $5; ov[k] = $6; rs[k] = $2 / $5; rv[k] = $3 / $6 }
    END { printf "%-12s %9.1f %9.1f %9.3f %9.1f %9.1f %9.3f\n", s, median(ts, k), median(os, k), median(rs, k),
                 median(tv, k), median(ov, k), median(rv, k) }'
done
echo "(ratio: the median of the rounds' ratios; goals: vector FFT at most 0.5, vector frame at most 0.75)"
echo
bench/program_load.sh build/default/shell/speko "$seconds" "$bin/shell/speko"
