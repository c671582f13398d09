# Sourced by the symbol checks: compare WHAT EXPECTED ACTUAL prints ok, or the difference and
# sets status to 1.
status=0
compare() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 differ (< expected, > actual):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    status=1
  else
    echo "ok: $1"
  fi
}
