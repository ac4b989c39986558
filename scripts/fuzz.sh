#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each in turn: the profile
# reader's, the help library reader's, then speko-analyse's reading of sound
# files (libsndfile's leaks of its own are in the tests' LeakSanitizer list,
# which every target reads).
# Usage: scripts/fuzz.sh [seconds per target]   (default 60)
# New inputs go to build/fuzz/corpus/<target> (seeded from fuzz/corpus/<target>;
# the help reader's also from large damaged libraries made here, too large to
# keep in the tree); a crash or a time-out leaves its input in
# build/fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target profile_fuzz help_fuzz analyse_fuzz

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+ $LSAN_OPTIONS}"

# fuzz TARGET MAX_LEN TIMEOUT: fuzzes from the target's seed corpus.
fuzz() {
  local corpus="build/fuzz/corpus/$1"
  mkdir -p "$corpus"
  cp -n "fuzz/corpus/$1"/* "$corpus"/ 2>/dev/null || true
  "build/fuzz/fuzz/$1_fuzz" "$corpus" \
    -max_total_time="$seconds" -max_len="$2" -timeout="$3" -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$1-" -print_final_stats=1
}

fuzz profile 1200000 10

# The help reader: first, damaged libraries within the 4 MiB limit whose
# reading or rendering once grew with the square of their size, made here
# (too large to keep in the tree) and each run once; then fuzzing from the
# seed corpus. -timeout: the reader and the renderer take well under a second
# for any input of these sizes under the sanitizers; the quadratic ones took
# minutes.
large=build/fuzz/large/help
mkdir -p "$large"
top='SPEKO-HELP 1\nlanguage en\n'
{ printf "$top"; seq 1 65535 | sed 's/.*/:panel & Panel &\nx/'; seq 1 65535 | sed 's/.*/:panel & Again/'; } \
  >"$large/duplicate-ids.hlp"
{ printf "$top:panel 20000 Main\n"; seq 1 120000 | sed 's/.*/* item/'; } >"$large/bullets.hlp"
{ printf "$top:panel 20000 Main\n"; head -c 1000000 /dev/zero | tr '\0' '['; echo; } >"$large/brackets.hlp"
{ printf "$top:panel 20000 "; head -c 3000000 /dev/zero | tr '\0' 'T'; printf '\nbody\n'; } >"$large/title.hlp"
{ printf "$top:panel 20000 Main\n"; head -c 4000000 /dev/zero | tr '\0' '\n'; } >"$large/blank-lines.hlp"
build/fuzz/fuzz/help_fuzz "$large" -runs=0 -max_len=4194304 -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/help-"
fuzz help 1048576 5

# speko-analyse's reading: sound files of every format libsndfile writes,
# each behind the eleven bytes of options. The decoders' notes on damaged
# streams (mpg123's) are left out of the output.
fuzz analyse 65536 10 2> >(grep -v -e '^Note: ' -e '^Warning: ' -e '^\[src/' >&2)
