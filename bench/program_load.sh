#!/usr/bin/env bash
# Load of the whole program, measured from outside: CPU time per second of
# wall time and peak resident memory, on the offscreen platform with a
# prepared profile and ALSA's file plugin as the sound device.
#
#   bench/program_load.sh [path/to/speko] [seconds]
#   PERF_OUT=/tmp/speko bench/program_load.sh ...   also records a perf
#       profile with call chains of each case (/tmp/speko.fastest.data ...)
#
# Three cases: the defaults (N 512 at 44100 Hz, 1000 ms hold-off, linear
# axis, 640 x 480 window), the fastest drawing (N 8192, 100 ms hold-off,
# logarithmic axis, 1920 x 1080 window) and the same with the spectrogram
# window open at 1920 x 1080 as well. Targets: under 0.1 % and 3.5 % of one
# core, and the spectrogram case at most twice the fastest.
set -euo pipefail
cd "$(dirname "$0")/.."

speko=${1:-build/default/shell/speko}
seconds=${2:-30}
[ -x "$speko" ] || { echo "program_load: $speko is not built" >&2; exit 1; }
speko=$(realpath "$speko")
ticks=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/speko-load-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# The offscreen platform's own screen is 800 x 800, and windows are kept on
# the screen: a screen of 2560 x 1600 lets the 1920 x 1080 window be as big.
cat > "$work/screen.json" <<EOF
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 2560, "height": 1600,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
EOF
cat > "$work/home/.asoundrc" <<EOF
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$work/out.raw" format "raw" }
  capture.pcm { type file slave.pcm "null" file "/dev/null" infile "$work/in.raw" format "raw" }
}
EOF
: > "$work/in.raw"

# Little-endian hexadecimal of a 32-bit value, as the profile stores it.
le() { printf '%08x' "$1" | sed -E 's/(..)(..)(..)(..)/\4\3\2\1/'; }

# profile DIR DELAY N LOG CX CY [SPECTROGRAM]
profile() {
  local swp
  swp=$(le 11)$(le "$6")$(le "$5")$(le 0)$(le 0)$(le 3)$(le 0)$(le 0)$(le 0)
  local spectrogram=${7:-0}
  {
    echo "[SPEKO]"
    echo "DisplayDelay=$(le "$2")"
    echo "Fa=$(le 44100)"
    echo "N=$(le "$3")"
    echo "Gain=$(le 50)"
    echo "Volume=$(le 80)"
    echo "Fenster_Funktion=$(le 1)"
    echo "InputFn=$(le 1)"
    echo "Monitor=$(le 0)"
    echo "Log=$(le "$4")"
    echo "SWP=$swp"
    echo "Spectrogram=$(le "$spectrogram")"
    echo "SpectrogramSWP=$swp"
  } > "$1/SPEKO.INI"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME DELAY N LOG CX CY TARGET_PERCENT [SPECTROGRAM]
measure() {
  local name=$1 dir="$work/$1"
  mkdir -p "$dir"
  profile "$dir" "$2" "$3" "$4" "$5" "$6" "${8:-0}"
  (cd "$dir" && HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" \
     exec "$speko" > "$dir/out" 2> "$dir/err") &
  local pid=$!
  # Start-up is not part of the load: wait until both workers run.
  local i=0
  while [ "$i" -lt 300 ] && [ "$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)" -lt 3 ]; do
    sleep 0.1; i=$((i + 1))
  done
  sleep 2
  local t0 c0 t1 c1 hwm
  t0=$(date +%s%N); c0=$(cpu_ticks "$pid")
  if [ -n "${PERF_OUT:-}" ]; then
    perf record -q -e cpu-clock --call-graph dwarf -p "$pid" -o "$PERF_OUT.$name.data" -- sleep "$seconds" > /dev/null 2>&1
  else
    sleep "$seconds"
  fi
  t1=$(date +%s%N); c1=$(cpu_ticks "$pid")
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v n="$name" -v c=$((c1 - c0)) -v hz="$ticks" -v ns=$((t1 - t0)) -v hwm="$hwm" -v target="$7" 'BEGIN {
    pct = 100 * (c / hz) / (ns / 1e9)
    printf "%-11s CPU %6.2f %% of one core (target %s %%)  peak RSS %6.1f MiB  %s\n",
           n, pct, target, hwm / 1024, (pct < target ? "ok" : "MISSED")
    printf "%.4f\n", pct > "/dev/stderr"
  }' 2> "$work/$name.pct"
}

echo "program_load: $speko, $seconds s per case, $(nproc) cores"
measure defaults 1000 512 0 640 480 0.1
measure fastest 100 8192 1 1920 1080 3.5
twice=$(awk '{ printf "%.2f", 2 * $1 }' "$work/fastest.pct")
measure spectrogram 100 8192 1 1920 1080 "$twice" 1
awk -v a="$(cat "$work/fastest.pct")" -v b="$(cat "$work/spectrogram.pct")" 'BEGIN {
  printf "spectrogram open: %.2f times the main window alone (target at most 2)\n", (a > 0 ? b / a : 0)
}'
