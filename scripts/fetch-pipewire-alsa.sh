#!/usr/bin/env bash
# Unpacks PipeWire's ALSA plugin (Debian package pipewire-alsa) into a cache
# folder for the sound-server tests, without installing it: installed, it
# would switch the machine's ALSA default to PipeWire and conflict with
# pulseaudio. The tests name the library in their own HOME's .asoundrc.
# Idempotent. Cache: $SPEKO_CACHE_DIR, else ~/.cache/speko.
set -euo pipefail
cache="${SPEKO_CACHE_DIR:-$HOME/.cache/speko}"
plugin="$cache/pipewire-alsa/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so"
[ -f "$plugin" ] && exit 0
command -v apt-get >/dev/null || { echo "fetch-pipewire-alsa: apt-get is missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"  # apt's download user must be able to write here
(cd "$work" && apt-get download -qq pipewire-alsa)
mkdir -p "$cache/pipewire-alsa"
dpkg-deb -x "$work"/pipewire-alsa_*.deb "$cache/pipewire-alsa"
[ -f "$plugin" ] || { echo "fetch-pipewire-alsa: no plugin in the package" >&2; exit 1; }
echo "PipeWire's ALSA plugin is at $plugin"
