#!/usr/bin/env bash
# Every test's name fits a line of ctest's output, which pads each line to the longest name.
# Read from the files ctest reads (running ctest here would overwrite the log of the run).
# Usage: check_test_names.sh TESTS_BUILD_DIR LONGEST
set -euo pipefail
build=$1
longest=$2
names=$(find "$build" -maxdepth 1 \( -name 'CTestTestfile.cmake' -o -name '*_tests.cmake' \) \
  -exec grep -ho 'add_test( *\[=*\[[^]]*\]' {} + | sed 's/^add_test( *\[=*\[//; s/\]$//')
if [ -z "$names" ]; then
  echo "no test names found in $build"
  exit 1
fi
too_long=$(awk -v most="$longest" 'length($0) > most { print "  " length($0) ": " $0 }' <<<"$names")
if [ -n "$too_long" ]; then
  echo "test names longer than $longest characters:"
  echo "$too_long"
  exit 1
fi
