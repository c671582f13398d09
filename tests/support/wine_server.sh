#!/bin/sh
# wine_server.sh start|stop WINESERVER WINE: one Wine server for the whole test run, with the
# prefix's system processes started here, where they have nothing of a test's to hold.
#
# Why: Debian's wineserver ends as soon as no Windows process is left (-p0), which happens
# between two tests, and the next test to run Wine starts a new server. The Windows processes
# that server starts (services.exe, explorer.exe, winemenubuilder.exe...) inherit that test's
# standard error, ctest's pipe, and keep it open while the server lives: ctest reads the pipe to
# its end, so the test prints PASSED and then times out while the other job keeps Wine busy. A
# process that starts while a server ends may lose its server too.
# start: ends any server of the test prefix (WINEPREFIX, the build folder's throwaway prefix;
# a user's own ~/.wine is left alone), starts a persistent one and the system processes.
# stop: ends them.
set -eu
[ $# -eq 3 ] || { echo "usage: wine_server.sh start|stop WINESERVER WINE" >&2; exit 2; }
action=$1 wineserver=$2 wine=$3
if [ -n "${WINEPREFIX:-}" ]; then
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
fi
case "$action" in
  start)
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true  # a server still running is used
    "$wine" wineboot.exe </dev/null >/dev/null 2>&1
    ;;
  stop) ;;
  *)
    echo "usage: wine_server.sh start|stop WINESERVER WINE" >&2
    exit 2
    ;;
esac
