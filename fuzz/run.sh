#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for SECONDS (default 60) from its seed
# corpus in fuzz/corpus (the session target also from the example and test sessions). New
# inputs go to build/fuzz/corpus-TARGET, crashes to build/fuzz/.
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in record_load session_reader; do
  seeds=("$PWD/fuzz/corpus/${target%%_*}")
  if [ "$target" = session_reader ]; then
    seeds+=("$PWD/examples" "$PWD/tests/host/sessions")
  fi
  work=$PWD/build/fuzz/corpus-$target
  mkdir -p "$work"
  echo "== $target: $seconds s from ${seeds[*]}"
  # The targets change their working directory, so every path given them is absolute.
  ASAN_OPTIONS=detect_leaks=1 "build/fuzz/bin/${target}_fuzzer" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/" "$work" "${seeds[@]}"
done
