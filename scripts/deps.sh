#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking SPEKO
# need. Idempotent: does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev libasound2-dev libpulse-dev libsndfile1-dev
  # Qt's own texts in German; libc's error texts and the locale sources for
  # the tests that read them in a German locale built privately
  qt6-translations-l10n libc-l10n locales
  libgtest-dev libbenchmark-dev libfftw3-dev
  xvfb xauth imagemagick x11-apps
  openbox libx11-dev libxcb1-dev libxtst6
  weston qt6-wayland
  clang libclang-rt-14-dev
  dpkg-dev file binutils linux-perf python3 python3-pandas python3-numpy python3-scipy
  lintian desktop-file-utils appstream librsvg2-bin fakeroot
  # sound servers for the live-sound tests (pipewire-alsa is only unpacked,
  # see scripts/fetch-pipewire-alsa.sh)
  pipewire pipewire-bin wireplumber pipewire-pulse dbus
  pulseaudio pulseaudio-utils libasound2-plugins
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
here="$(dirname "$0")"
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$here/fetch-pipewire-alsa.sh"
