#!/usr/bin/env bash
# Builds the fuzz preset's targets and runs each libFuzzer target for SECONDS (default 60) from
# its seed corpus in fuzz/corpus (the session target also from the example and test sessions),
# all at once: each runs on one core. New inputs go to build/fuzz/corpus-TARGET, crashes to
# build/fuzz/, each target's output to build/fuzz/TARGET.log, printed when all have ended.
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
targets=(record_load session_reader)
cmake --preset fuzz >/dev/null
# Only the fuzzers and what they link: the rest of the tree is built and tested elsewhere.
cmake --build --preset fuzz --target "${targets[@]/%/_fuzzer}"

# Starts one target in the background; its output to its log.
start_fuzzer() {
  local target=$1 seeds work
  seeds=("$PWD/fuzz/corpus/${target%%_*}")
  if [ "$target" = session_reader ]; then
    seeds+=("$PWD/examples" "$PWD/tests/host/sessions")
  fi
  work=$PWD/build/fuzz/corpus-$target
  mkdir -p "$work"
  echo "== $target: $seconds s from ${seeds[*]}" >"build/fuzz/$target.log"
  # The targets change their working directory, so every path given them is absolute.
  ASAN_OPTIONS=detect_leaks=1 "build/fuzz/bin/${target}_fuzzer" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/" "$work" "${seeds[@]}" \
    >>"build/fuzz/$target.log" 2>&1 &
}

pids=()
for target in "${targets[@]}"; do
  start_fuzzer "$target"
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  ended=0
  wait "${pids[$i]}" || ended=$?
  cat "build/fuzz/${targets[$i]}.log"
  if [ "$ended" -ne 0 ]; then
    echo "fuzz/run.sh: ${targets[$i]}_fuzzer ended with status $ended" >&2
    status=1
  fi
done
exit $status
