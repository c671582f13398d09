#!/usr/bin/env bash
# The test that corvane_add_validation_test adds (CorvaneValidate.cmake), against stand-in hosts
# that record how they are called: it asks for the JUnit report exactly when the host's --help
# lists --junit, runs the host under the emulator's words, removes a report left by an earlier
# run, and fails when the host fails.
# Usage: check_validation_driver.sh CORVANE_VALIDATE_CMAKE
set -euo pipefail
driver=$1
source "$(dirname "$0")/../module/compare.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
module=$work/plugin.so
report=$work/plugin-validation.xml

# fake_host NAME HELP_TEXT VALIDATE_STATUS: a host that records each call's words in NAME.calls.
fake_host() {
  cat >"$work/$1" <<HOST
#!/usr/bin/env bash
echo "\${WRAPPED:-} \$*" >>"$work/$1.calls"
if [ "\$1" = --help ]; then printf '%s\n' "$2"; exit 0; fi
exit $3
HOST
  chmod +x "$work/$1"
}

# run_case NAME HELP_TEXT VALIDATE_STATUS EMULATOR EXPECTED_STATUS EXPECTED_VALIDATE_CALL
run_case() {
  local name=$1 help=$2 validate_status=$3 emulator=$4 expected_status=$5 expected_call=$6
  fake_host "$name" "$help" "$validate_status"
  echo stale >"$report"
  local actual_status=0
  cmake "-DCORVANE_HOST=$work/$name" "-DCORVANE_MODULE=$module" "-DCORVANE_JUNIT=$report" \
    "-DCORVANE_EMULATOR=$emulator" -P "$driver" >"$work/$name.out" 2>&1 || actual_status=failed
  compare "$name: the driver's verdict" "$expected_status" "$actual_status"
  compare "$name: the validation call" "$expected_call" "$(grep -e '--validate' "$work/$name.calls")"
  # A report that the host did not write this time must not stand for this run.
  if [[ $help == *--junit* ]]; then
    compare "$name: an earlier run's report" "removed" "$([ -e "$report" ] && echo kept || echo removed)"
  fi
}

listing='  --junit FILE       write a JUnit report of the checks'
plain='  --validate         run the validation checks on MODULE instead of a session'
run_case junit_listed "$listing" 0 "" 0 " --validate --junit $report $module"
run_case junit_not_listed "$plain" 0 "" 0 " --validate $module"
run_case validation_fails "$plain" 1 "" failed " --validate $module"
run_case through_the_emulator "$plain" 0 "env|WRAPPED=yes" 0 "yes --validate $module"
exit $status
