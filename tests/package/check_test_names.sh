#!/usr/bin/env bash
# Every test's name fits a line of ctest's output, which pads each line to the longest name.
# Usage: check_test_names.sh CTEST BUILD_DIR LONGEST
set -euo pipefail
ctest=$1
build=$2
longest=$3
too_long=$("$ctest" --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' |
  awk -v most="$longest" 'length($0) > most { print "  " length($0) ": " $0 }')
if [ -n "$too_long" ]; then
  echo "test names longer than $longest characters:"
  echo "$too_long"
  exit 1
fi
