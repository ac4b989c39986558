#!/usr/bin/env bash
# On Wayland a client cannot place itself, but the size it had at exit must
# come back: SPEKO runs twice under a headless weston, from a profile with a
# 700 x 500 frame, and must save that size again each time.
# Usage: wayland_restore.sh path/to/speko    (exit 77: skipped, says why)
set -u
speko=$1
command -v weston >/dev/null || { echo "skipped: weston is not installed"; exit 77; }
qtplugins=$(ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so 2>/dev/null | head -n 1)
[ -n "$qtplugins" ] || { echo "skipped: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

dir=$(mktemp -d /tmp/speko-wayland-XXXXXX)
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/rt" "$dir/home"
echo 'pcm.!default { type null }' > "$dir/home/.asoundrc"
export XDG_RUNTIME_DIR=$dir/rt HOME=$dir/home
weston --backend=headless-backend.so --socket=speko-test --width=1280 --height=1024 >"$dir/weston.log" 2>&1 &
weston=$!
for _ in $(seq 100); do [ -S "$dir/rt/speko-test" ] && break; sleep 0.1; done
[ -S "$dir/rt/speko-test" ] || { echo "weston did not start:"; cat "$dir/weston.log"; exit 1; }

# The semaphore names are per user and network namespace: a namespace of
# our own keeps this copy apart from any other SPEKO of the user.
run=()
if unshare -n true 2>/dev/null; then run=(unshare -n); elif unshare -rn true 2>/dev/null; then run=(unshare -rn); fi

# fl 0x0F, cy 500, cx 700, at 100,100: the frame's outer size in pixels.
stored=0f000000f4010000bc020000640000006400000000000000000000000000000000000000
{
  printf '[SPEKO]\nDisplayDelay=e8030000\nFa=44ac0000\nN=00020000\nGain=00000000\nVolume=64000000\n'
  printf 'Fenster_Funktion=01000000\nInputFn=01000000\nMonitor=00000000\nLog=00000000\nSWP=%s\n' "$stored"
} > "$dir/SPEKO.INI"
for round in 1 2; do
  (cd "$dir" && WAYLAND_DISPLAY=speko-test QT_QPA_PLATFORM=wayland exec "${run[@]}" "$speko" >"$dir/speko.log" 2>&1) &
  pid=$!
  sleep 5
  kill -TERM $pid 2>/dev/null
  wait $pid; status=$?
  [ $status -eq 0 ] || { echo "round $round: SPEKO ended with status $status"; cat "$dir/speko.log"; exit 1; }
  swp=$(sed -n 's/^SWP=//p' "$dir/SPEKO.INI")
  # Bytes 4..11: cy and cx.
  if [ "${swp:8:16}" != "${stored:8:16}" ]; then
    echo "round $round: the size came back as ${swp:8:16} (cy, cx in hex), stored ${stored:8:16}"
    exit 1
  fi
done
echo "the size came back twice"
