#!/usr/bin/env bash
# speko-analyse on an hour of 44.1 kHz audio at N 8192, hop 8192, to CSV:
# the wall time on every core and on one, beside the same frames through
# FFTW (from speko_bench's per-frame figures), and the cost of the durable
# write: one job into a file against one job to /dev/null, in pairs run
# one after the other (the goal: at most 1.2).
# Where python3-numpy and python3-scipy are installed, the same frames also
# go through bench/numpy_pool.py on every core, and the ratio of the two is
# printed (the goal: at most 0.08). MINUTES (default 60) shortens the audio.
#   bench/analyse_hour.sh [BUILD_DIR] [OUT.csv] [JOBS]
# OUT.csv defaults to /dev/null for the other figures, which measures the
# analysis and the text without the disk. The file of the pairs is FILE_OUT
# (default: beside the sound file in a temporary folder under /tmp).
set -euo pipefail
build=${1:-build/default}
out=${2:-/dev/null}
jobs=${3:-$(nproc)}
cmd="$build/analyse/speko-analyse"
bench="$build/bench/speko_bench"
work=$(mktemp -d /tmp/speko-hour-XXXXXX)
trap 'rm -rf "$work"' EXIT

rate=44100
samples=$((rate * 60 * ${MINUTES:-60}))
bytes=$((samples * 2))
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
  printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
  printf '\x01\x00\x01\x00'; le32 $rate; le32 $((rate * 2)); printf '\x02\x00\x10\x00'
  printf 'data'; le32 $bytes
  head -c "$bytes" /dev/urandom
} > "$work/hour.wav"
frames=$((samples / 8192))
cores=$jobs

calc() { awk "BEGIN { print $1 }"; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); calc "$t1 - $t0"; }
all=$(seconds "$cmd" "$work/hour.wav" --n 8192 --hop 8192 --all --quiet --jobs "$jobs" --csv "$out")
one=$(seconds "$cmd" "$work/hour.wav" --n 8192 --hop 8192 --all --quiet --jobs 1 --csv "$out")
size=$(stat -c %s "$out" 2>/dev/null || echo 0)
file_out=${FILE_OUT:-$work/hour.csv}
pairs=()
for pair in 1 2 3; do
  null_s=$(seconds "$cmd" "$work/hour.wav" --n 8192 --hop 8192 --all --quiet --jobs 1 --csv /dev/null)
  file_s=$(seconds "$cmd" "$work/hour.wav" --n 8192 --hop 8192 --all --quiet --jobs 1 --csv "$file_out")
  file_size=$(stat -c %s "$file_out")
  rm -f "$file_out"
  pairs+=("$(calc "$file_s / $null_s")")
  printf 'pair %d: one job to /dev/null %.2f s, into a file %.2f s (%d bytes, synced): %.3f\n' \
    "$pair" "$null_s" "$file_s" "$file_size" "$(calc "$file_s / $null_s")"
done
median=$(printf '%s\n' "${pairs[@]}" | sort -g | sed -n 2p)

line=$("$bench" --benchmark_filter='BM_AnalyseBesideCoreAndFftw/8192' --benchmark_format=csv 2>/dev/null | tail -1)
# Columns of the counters in the CSV output, by header.
header=$("$bench" --benchmark_filter='BM_AnalyseBesideCoreAndFftw/8192' --benchmark_format=csv --benchmark_min_time=0.01 2>/dev/null | grep '^name')
col() { echo "$header" | tr ',' '\n' | tr -d '"' | grep -nx "$1" | cut -d: -f1; }
field() { echo "$line" | cut -d, -f"$(col "$1")"; }
analyse_us=$(field analyse_frame_us); text_us=$(field text_us); core_us=$(field core_frame_us); fftw_us=$(field fftw_frame_us)

printf 'frames: %d of 8192 samples (%d minutes at 44100 Hz), CSV to %s\n' "$frames" "${MINUTES:-60}" "$out"
printf 'speko-analyse, %d jobs:      %.2f s\n' "$cores" "$all"
printf 'speko-analyse, 1 job:        %.2f s = %.0f us per frame\n' "$one" "$(calc "$one * 1000000 / $frames")"
printf 'per frame (speko_bench):     frame %.0f us + text %.0f us; core frame %.0f us; FFTW frame %.0f us\n' \
  "$analyse_us" "$text_us" "$core_us" "$fftw_us"
printf 'one job against core + text: %.2f\n' "$(calc "($one * 1000000 / $frames) / ($core_us + $text_us)")"
printf 'the same frames through FFTW, 1 core: %.2f s (frames only), %.2f s with the text\n' \
  "$(calc "$fftw_us * $frames / 1000000")" "$(calc "($fftw_us + $text_us) * $frames / 1000000")"
printf 'the same frames, our core,    1 core: %.2f s (frames only)\n' "$(calc "$analyse_us * $frames / 1000000")"
[ "$size" -gt 0 ] && printf 'CSV size: %d bytes\n' "$size"
printf 'one job into a file against one job to /dev/null, median of 3 pairs: %.3f (goal: at most 1.2)\n' "$median"
if /usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null; then
  pool=$(seconds /usr/bin/python3 "$(dirname "$0")/numpy_pool.py" "$work/hour.wav" 8192 /dev/null "$jobs")
  printf 'numpy/scipy pool, %d jobs:   %.2f s; speko-analyse against it: %.3f (goal: at most 0.08)\n' \
    "$jobs" "$pool" "$(calc "$all / $pool")"
else
  echo 'numpy/scipy pool: SKIPPED (install python3-numpy and python3-scipy)'
fi
exit 0
