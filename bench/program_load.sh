#!/usr/bin/env bash
# Load of the whole program, measured from outside: CPU time per second of
# wall time and peak resident memory, on the offscreen platform with a
# prepared profile and ALSA's file plugin as the sound device.
#
#   bench/program_load.sh [path/to/speko] [seconds] [path/to/other/speko [rounds]]
#   PERF_OUT=/tmp/speko bench/program_load.sh ...   also records a perf
#       profile with call chains of each case (/tmp/speko.fastest.data ...)
#   SWEEP=1 bench/program_load.sh ...   the size sweep instead (below)
#   ONLY=REGEX bench/program_load.sh ...   only the cases whose names match
#   XVFB=1 bench/program_load.sh ...   each program on an Xvfb server of its
#       own instead of the offscreen platform (scale 2 by QT_SCALE_FACTOR);
#       the X server's CPU is not counted
#
# Three cases: the defaults (N 512 at 44100 Hz, 1000 ms hold-off, linear axis,
# 640 x 480 window), the fastest drawing (N 8192, 100 ms hold-off,
# logarithmic axis, 1920 x 1080 window) on the square wave, whose frames are
# all alike, and the same drawing of live input (the line input reading a
# file of a wandering tone in noise, so every frame differs). Targets: under
# 0.1 %, 3.5 % and 3.5 % of one core. Then the live case once more with the
# spectrogram window open at 1920 x 1080 beside the main window: at most
# twice the live case.
#
# The size sweep (SWEEP=1): the fastest drawing on the square wave and on
# live input at 640 x 480, 1280 x 720, 1920 x 1080, 2560 x 1440, 3840 x 2160
# and 1280 x 720 on a screen at scale 2 (2560 x 1440 device pixels), each
# case's CPU also per megapixel of the window's device pixels and as a ratio
# to the same input at 1920 x 1080 (goal: every size within 1.3 times it).
#
# Given another build (say of an earlier commit), each case runs both
# programs side by side over the same seconds, `rounds` times (3 unless
# given), the spectrogram's case among them, and prints each one's median
# load and the median of the rounds' ratios, this build's to the other's. THIS_LOG_FREQUENCY=1 gives this
# build the logarithmic frequency axis: with the same program as the other,
# the log axis's cost against the linear one's.
set -euo pipefail
cd "$(dirname "$0")/.."

speko=${1:-build/default/shell/speko}
seconds=${2:-30}
other=${3:-}
rounds=${4:-3}
[ -x "$speko" ] || { echo "program_load: $speko is not built" >&2; exit 1; }
speko=$(realpath "$speko")
if [ -n "$other" ]; then
  [ -x "$other" ] || { echo "program_load: $other is not built" >&2; exit 1; }
  other=$(realpath "$other")
fi
ticks=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/speko-load-XXXXXX)
trap 'stop_x; rm -rf "$work"' EXIT
# The Xvfb servers started for XVFB=1 that still run (their pid files).
stop_x() {
  local f
  for f in "$work"/*/xvfb.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2> /dev/null || true
    rm -f "$f"
  done
}
displays=0
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# The offscreen platform's own screen is 800 x 800, and windows are kept on
# the screen: a screen of 2560 x 1600 lets the 1920 x 1080 window be as big,
# and the sweep's of 4096 x 2304 its 3840 x 2160 one. Scale 2 is a screen of
# 2560 x 1600 logical pixels at a device-pixel ratio of 2.
screen_json() {
  cat > "$work/screen.$1.json" <<EOF
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": $2, "height": $3,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": $1 } ] }
EOF
}
if [ -n "${SWEEP:-}" ]; then
  screen_json 1 4096 2304
else
  screen_json 1 2560 1600
fi
screen_json 2 2560 1600
cat > "$work/home/.asoundrc" <<EOF
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$work/out.raw" format "raw" }
  capture.pcm { type file slave.pcm "null" file "/dev/null" infile "$work/in.raw" format "raw" }
}
EOF
: > "$work/in.raw"
# Live input: 60 s of 16-bit mono at 44100 Hz, a tone wandering between 1 and
# 16 kHz over a noise floor, so that no two frames are alike.
python3 - "$work/live.raw" <<'PY'
import array, math, random, sys
rate, seconds = 44100, 60
rnd = random.Random(23)
out = array.array("h")
phase = 0.0
for i in range(rate * seconds):
    f = 8500.0 + 7500.0 * math.sin(2 * math.pi * i / (rate * 7.3))
    phase += 2 * math.pi * f / rate
    out.append(int(12000 * math.sin(phase) + rnd.gauss(0.0, 600.0)))
if sys.byteorder != "little":
    out.byteswap()
with open(sys.argv[1], "wb") as fh:
    out.tofile(fh)
PY

# Little-endian hexadecimal of a 32-bit value, as the profile stores it.
le() { printf '%08x' "$1" | sed -E 's/(..)(..)(..)(..)/\4\3\2\1/'; }

# profile DIR DELAY N LOG CX CY INPUT [SPECTROGRAM]
profile() {
  local swp
  swp=$(le 11)$(le "$6")$(le "$5")$(le 0)$(le 0)$(le 3)$(le 0)$(le 0)$(le 0)
  local spectrogram=${8:-0}
  {
    echo "[SPEKO]"
    echo "DisplayDelay=$(le "$2")"
    echo "Fa=$(le 44100)"
    echo "N=$(le "$3")"
    echo "Gain=$(le 50)"
    echo "Volume=$(le 80)"
    echo "Fenster_Funktion=$(le 1)"
    echo "InputFn=$(le "$7")"
    echo "Monitor=$(le 0)"
    echo "Log=$(le "$4")"
    echo "SWP=$swp"
    echo "LogFrequency=$(le "${log_frequency:-0}")"
    echo "Spectrogram=$(le "$spectrogram")"
    echo "SpectrogramSWP=$swp"
  } > "$1/SPEKO.INI"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# start DIR PROGRAM INFILE DELAY N LOG CX CY INPUT [SPECTROGRAM [SCALE]]: starts one program in
# DIR, its own home and runtime directory, and waits until both workers run;
# prints its process id.
start() {
  local dir=$1 program=$2 infile=$3 scale=${11:-1}
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  sed "s|$work/in.raw|$infile|" "$work/home/.asoundrc" > "$dir/home/.asoundrc"
  profile "$dir" "$4" "$5" "$6" "$7" "$8" "$9" "${10:-0}"
  local platform="offscreen:configfile=$work/screen.$scale.json" display="" factor=""
  if [ -n "${XVFB:-}" ]; then
    displays=$((displays + 1))
    local n=$((400 + ($$ * 7 + displays) % 500))
    display=":$n"
    Xvfb "$display" -screen 0 4000x2300x24 -nolisten tcp > "$dir/xvfb.log" 2>&1 &
    echo $! > "$dir/xvfb.pid"
    local j=0
    while [ "$j" -lt 50 ] && [ ! -S "/tmp/.X11-unix/X$n" ]; do sleep 0.1; j=$((j + 1)); done
    platform=xcb
    [ "$scale" = 1 ] || factor=$scale
  fi
  (cd "$dir" && HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM="$platform" DISPLAY="$display" \
     QT_SCALE_FACTOR="$factor" exec $isolate "$program" > "$dir/out" 2> "$dir/err") &
  local pid=$! i=0
  while [ "$i" -lt 300 ] && [ "$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)" -lt 3 ]; do
    sleep 0.1; i=$((i + 1))
  done
  echo "$pid"
}

# One copy runs per user and network namespace: side by side, each program
# gets a namespace of its own.
isolate=""
if unshare -n true 2> /dev/null; then
  isolate="unshare -n"
elif [ -n "$other" ]; then
  echo "program_load: two programs side by side need unshare -n" >&2
  exit 1
fi

# Waits until a program started by `start` has ended (it is not this
# shell's child).
gone() {
  while [ -e "/proc/$1" ]; do sleep 0.1; done
}

# The cases: NAME DELAY N LOG CX CY INPUT INFILE TARGET_PERCENT [SPECTROGRAM [SCALE]]
if [ -n "${SWEEP:-}" ]; then
  cases=()
  for size in "640 480 1" "1280 720 1" "1920 1080 1" "2560 1440 1" "3840 2160 1" "1280 720 2"; do
    # shellcheck disable=SC2086
    set -- $size
    tag=$1x$2
    [ "$3" = 1 ] || tag=$tag@$3
    cases+=("square-$tag 100 8192 1 $1 $2 1 $work/in.raw - 0 $3" "live-$tag 100 8192 1 $1 $2 5 $work/live.raw - 0 $3")
  done
else
  cases=(
    "defaults 1000 512 0 640 480 1 $work/in.raw 0.1"
    "fastest 100 8192 1 1920 1080 1 $work/in.raw 3.5"
    "live 100 8192 1 1920 1080 5 $work/live.raw 3.5"
  )
  # Beside another build the spectrogram's case is one of the pairs.
  [ -z "$other" ] || cases+=("spectrogram 100 8192 1 1920 1080 5 $work/live.raw - 1")
fi

if [ -n "${ONLY:-}" ]; then
  kept=()
  for c in "${cases[@]}"; do
    if [[ ${c%% *} =~ $ONLY ]]; then kept+=("$c"); fi
  done
  cases=("${kept[@]}")
fi

# Megapixels of a case's window in device pixels: CX CY [SCALE].
megapixels() { awk -v w="$1" -v h="$2" -v s="${3:-1}" 'BEGIN { printf "%.4f", w * h * s * s / 1e6 }'; }

# measure NAME DELAY N LOG CX CY INPUT INFILE TARGET_PERCENT [SPECTROGRAM [SCALE]]
# (the load in per cent also goes to $work/NAME.pct)
measure() {
  local name=$1 dir="$work/$1"
  local pid
  pid=$(start "$dir" "$speko" "$8" "$2" "$3" "$4" "$5" "$6" "$7" "${10:-0}" "${11:-1}")
  sleep 2  # start-up is not part of the load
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
  gone "$pid"
  stop_x
  awk -v n="$name" -v c=$((c1 - c0)) -v hz="$ticks" -v ns=$((t1 - t0)) -v hwm="$hwm" -v target="$9" \
      -v mp="$(megapixels "$5" "$6" "${11:-1}")" -v out="$work/$name.pct" 'BEGIN {
    pct = 100 * (c / hz) / (ns / 1e9)
    if (target == "-") {
      printf "%-17s CPU %6.2f %% of one core, %6.3f %% per megapixel  peak RSS %6.1f MiB\n", n, pct, pct / mp, hwm / 1024
    } else {
      printf "%-11s CPU %6.2f %% of one core (target %s %%)  peak RSS %6.1f MiB  %s\n",
             n, pct, target, hwm / 1024, (pct < target ? "ok" : "MISSED")
    }
    printf "%.4f\n", pct > out
  }'
}

# sweep_summary FILE: FILE holds "NAME this [other ratio]" per case of the
# sweep, loads in per cent of one core and the median of the rounds' ratios;
# prints each one's CPU per megapixel and its ratio to the same input at
# 1920 x 1080, for this build (and the other), and the ratio.
sweep_summary() {
  local loads=$1 c
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    set -- $c
    echo "$1 $(megapixels "$5" "$6" "${11:-1}")"
  done > "$work/megapixels"
  awk 'NR == FNR { mp[$1] = $2; next }
    { n = $1; this[n] = $2 / mp[n]; other[n] = (NF > 2 ? $3 / mp[n] : 0); ratio[n] = $4; order[++k] = n }
    END {
      print "per megapixel (per cent of one core), and as a ratio to the same input at 1920x1080:"
      for (i = 1; i <= k; i++) {
        n = order[i]; ref = n; sub(/-.*/, "-1920x1080", ref)
        printf "  %-17s this %6.3f (%.2f)", n, this[n], (this[ref] > 0 ? this[n] / this[ref] : 0)
        if (other[n] > 0) printf "  other %6.3f (%.2f)  this/other %.3f", other[n], (other[ref] > 0 ? other[n] / other[ref] : 0), ratio[n]
        printf "\n"
      }
    }' "$work/megapixels" "$loads"
}

# paired NAME DELAY N LOG CX CY INPUT INFILE TARGET_PERCENT: both programs
# side by side, once; prints "NAME this other" in per cent of one core.
paired() {
  local name=$1 r=$2
  shift 2
  local a b
  a=$(log_frequency=${THIS_LOG_FREQUENCY:-0} start "$work/$name.$r.this" "$speko" "$7" "$1" "$2" "$3" "$4" "$5" "$6" "${9:-0}" "${10:-1}")
  b=$(start "$work/$name.$r.other" "$other" "$7" "$1" "$2" "$3" "$4" "$5" "$6" "${9:-0}" "${10:-1}")
  sleep 2
  local t0 ca0 cb0 t1 ca1 cb1
  t0=$(date +%s%N); ca0=$(cpu_ticks "$a"); cb0=$(cpu_ticks "$b")
  sleep "$seconds"
  t1=$(date +%s%N); ca1=$(cpu_ticks "$a"); cb1=$(cpu_ticks "$b")
  kill -TERM "$a" "$b"
  gone "$a"
  gone "$b"
  stop_x
  awk -v n="$name" -v a=$((ca1 - ca0)) -v b=$((cb1 - cb0)) -v hz="$ticks" -v ns=$((t1 - t0)) 'BEGIN {
    s = ns / 1e9
    printf "%s %.4f %.4f\n", n, 100 * a / hz / s, 100 * b / hz / s
  }'
}

if [ -z "$other" ]; then
  echo "program_load: $speko, $seconds s per case, $(nproc) cores"
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    measure $c
  done
  if [ -n "${SWEEP:-}" ]; then
    for c in "${cases[@]}"; do echo "${c%% *} $(cat "$work/${c%% *}.pct")"; done > "$work/loads"
    sweep_summary "$work/loads"
    exit 0
  fi
  live=$(cat "$work/live.pct")
  measure spectrogram 100 8192 1 1920 1080 5 "$work/live.raw" "$(awk -v l="$live" 'BEGIN { printf "%.2f", 2 * l }')" 1
  awk -v a="$live" -v b="$(cat "$work/spectrogram.pct")" 'BEGIN {
    printf "spectrogram open: %.2f times the main window alone (target at most 2)\n", (a > 0 ? b / a : 0)
  }'
  exit 0
fi

echo "program_load: $speko beside $other, $seconds s per case, $rounds rounds side by side, $(nproc) cores"
for r in $(seq 1 "$rounds"); do
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    paired "${c%% *}" "$r" ${c#* }
  done
done > "$work/paired"
cat "$work/paired" | awk '{ printf "  round: %-9s this %6.2f %%  other %6.2f %%  ratio %.3f\n", $1, $2, $3, ($3 > 0 ? $2 / $3 : 0) }'
for c in "${cases[@]}"; do
  name=${c%% *}
  awk -v n="$name" '$1 == n { a[++k] = $2; b[k] = $3; q[k] = ($3 > 0 ? $2 / $3 : 0) }
    function median(v, k,   i, j, t) {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END { printf "%-9s this %6.2f %% of one core, other %6.2f %%, ratio this/other %.3f (median of %d)\n",
                 n, median(a, k), median(b, k), median(q, k), k }' "$work/paired"
done | tee "$work/medians"
if [ -n "${SWEEP:-}" ]; then
  awk '{ print $1, $3, $9, $13 }' "$work/medians" > "$work/loads"
  sweep_summary "$work/loads"
fi
