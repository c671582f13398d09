#!/usr/bin/env bash
# Platform code keeps its one shape: a unit's per-platform files (XPosix.cpp, XLinux.cpp,
# XWindows.cpp) hold what differs, so a conditional on the operating system appears only in
# host/platform/ and the files allowed below; and windows.h is included by each side's one
# header (file) of the Windows API alone.
# Usage: check_platform_code.sh SOURCE_DIR
# With --self-test instead, it checks itself on a made-up tree with one line of each kind it must
# refuse, and fails unless it refuses each of them and lets the rest through.
set -euo pipefail

# The operating systems' own macros.
os_macros='_WIN32|_WIN64|__WIN32__|WIN32|__MINGW32__|__MINGW64__|__CYGWIN__|__linux__|__linux|linux|__gnu_linux__|__APPLE__|__MACH__|__unix__|__unix|unix|__FreeBSD__|__NetBSD__|__OpenBSD__|__ANDROID__'
os_conditional="^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif|elifdef|elifndef)\\b.*\\b(${os_macros})\\b"
windows_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]windows\.h[>"]'

# Where a conditional on the operating system may stand: a pattern each (its * spans folders, so
# that a test moved into a room's folder keeps its entry), and why.
os_conditional_allowed=(
  'host/platform/*|the platform room, whose headers say what a platform lacks'
  'sdk/include/pluginsdk/SdkApi.h|the SDK export macro, which a plugin compiles on either platform'
  'sdk/include/pluginsdk/PluginApi.h|the plugin export macro, for MSVC and mingw'
  'tests/*/CheckChildTest.cpp|a test: Windows names no non-UTF-8 path'
  'tests/*/CheckWorldTest.cpp|a test: the world'"'"'s own system folders are Linux'"'"'s'
  'tests/*/HostRun.cpp|a test helper: how the program is started on each platform'
  'tests/*/HostRun.h|a test helper: how the program is started on each platform'
  'tests/*/HostErrorsTest.cpp|a test: the program'"'"'s POSIX-only refusals'
  'tests/*/HostValidateTest.cpp|a test: the validation'"'"'s POSIX-only cases'
  'tests/*/HostProcessStateTest.cpp|a test: each platform'"'"'s process state'
  'tests/*/HostValidateBadModuleTest.cpp|a test: the bad modules that one platform has'
  'tests/*/HostValidateChecksTest.cpp|a test: the checks'"'"' POSIX-only cases'
  'tests/faults/RecordCases.cpp|a test: the record'"'"'s worlds on each platform'
  'tests/faults/RecordDriver.cpp|a test driver: the record'"'"'s faults on each platform'
  'tests/*/ProcessStateTest.cpp|a test: each platform'"'"'s process state'
  'tests/*/JoinedWorkerModule.cpp|a test module: its thread on each platform'
  'tests/*/ProcessStateModule.cpp|a test module: the state it leaves changed on each platform'
  'tests/*/ThreadLeftRunningModule.cpp|a test module: its thread on each platform'
  'tests/*/WritingOutsideModule.cpp|a test module: the folders it writes to on each platform'
  'tests/*/ModelCheckTest.cpp|a test: forked children on POSIX'
  'tests/*/SideBySide.cpp|a test: the module'"'"'s file name on each platform'
  'tests/*/ChildProcess.cpp|a test helper: forked children on POSIX'
  'tests/*/ChildProcess.h|a test helper: forked children on POSIX'
  'tests/*/RecordFaultTest.cpp|a test: the record'"'"'s faults on each platform'
  'tests/*/RecordFileTest.cpp|a test: the record'"'"'s file on each platform'
)
# Where windows.h may be included, and why.
windows_include_allowed=(
  'host/common/WindowsApi.h|the host'"'"'s one header of the Windows API'
  'standin/src/OnHostThreadWindows.h|the stand-in'"'"'s one Windows header'
  'skydash/RecordSiteWindows.cpp|the timer'"'"'s one Windows file'
  'tests/*/HostRun.cpp|a test helper of the Windows build'
  'tests/*/HostValidateProcessesWindowsTest.cpp|a test of the Windows build'
  'tests/faults/RecordCases.cpp|a test of the Windows build'
  'tests/faults/Win32EveryCallFaultTest.cpp|a test of the Windows build'
  'tests/faults/Win32Faults.cpp|a test of the Windows build: the import tables it rewrites'
  'tests/*/ProcessStateModule.cpp|a test module, a plugin of its own'
  'tests/*/ThreadLeftRunningModule.cpp|a test module, a plugin of its own'
  'tests/*/HeldByAnotherProgram.cpp|a test helper of the Windows build'
  'tests/*/HoldFileProgram.cpp|a test helper program of the Windows build'
  'tests/*/RecordFaultTest.cpp|a test of the Windows build'
)

allowed() {  # allowed RELATIVE_PATH ENTRY...: whether an entry's pattern takes the path
  local path=$1 entry
  shift
  for entry in "$@"; do
    # shellcheck disable=SC2053 # the pattern is meant to match
    [[ $path == ${entry%%|*} ]] && return 0
  done
  return 1
}

# The lines of the tree's C++ files that match the extended pattern $2 (-i: $3), as
# "PATH:LINE:TEXT" with the path relative to the tree at $1.
matching_lines() {
  (cd "$1" && grep -EnrI ${3:-} --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' \
    "$2" host sdk standin skydash plugin tests bench fuzz examples 2>/dev/null || true) | sort
}

# Prints each fault of the tree at $1, one line each; a use of an allowance is remembered in
# the array used_allowances.
check_tree() {
  local root=$1 line relative faults=0
  used_allowances=()
  while IFS= read -r line; do
    relative=${line%%:*}
    if allowed "$relative" "${os_conditional_allowed[@]}"; then
      used_allowances+=("if:$relative")
    else
      echo "$line  (an operating-system conditional outside host/platform/)"
      faults=$((faults + 1))
    fi
  done < <(matching_lines "$root" "$os_conditional")
  while IFS= read -r line; do
    relative=${line%%:*}
    if allowed "$relative" "${windows_include_allowed[@]}"; then
      used_allowances+=("include:$relative")
    else
      echo "$line  (windows.h outside its side's one header)"
      faults=$((faults + 1))
    fi
  done < <(matching_lines "$root" "$windows_include" -i)
  [ "$faults" -eq 0 ]
}

# An allowance no file takes any more says what is no longer so: each is one fault.
check_allowances_used() {
  local entry kind faults=0
  for kind in if include; do
    local -n entries=os_conditional_allowed
    [ "$kind" = include ] && local -n entries=windows_include_allowed
    for entry in "${entries[@]}"; do
      local pattern=${entry%%|*} taken=no used
      for used in "${used_allowances[@]}"; do
        # shellcheck disable=SC2053
        [[ ${used%%:*} == "$kind" && ${used#*:} == $pattern ]] && taken=yes && break
      done
      if [ "$taken" = no ]; then
        echo "allowed but no file needs it ($kind): $pattern: remove it from $0"
        faults=$((faults + 1))
      fi
    done
  done
  [ "$faults" -eq 0 ]
}

self_test() {
  local made said
  made=$(mktemp -d)
  trap 'rm -rf "$made"' RETURN
  mkdir -p "$made/host/platform" "$made/host/common" "$made/host/app" "$made/standin/src"
  printf '#if defined(_WIN32)\n#endif\n' >"$made/host/platform/Allowed.h"
  printf '#ifndef WIN32_LEAN_AND_MEAN\n#endif\n#include <windows.h>\n' >"$made/host/common/WindowsApi.h"
  printf '// #if defined(_WIN32) in a comment\n#if defined(SKYDASH_SANITIZED)\n#endif\n' \
    >"$made/host/app/Fine.cpp"
  if ! said=$(check_tree "$made"); then
    echo "self-test: a tree that keeps the shape was refused: $said"
    return 1
  fi
  local -a cases=(
    'host/app/A.cpp|#if defined(_WIN32)|an operating-system conditional'
    'host/app/B.cpp|#  ifdef __linux__|an operating-system conditional'
    'standin/src/C.cpp|#elif defined(__APPLE__) \&\& X|an operating-system conditional'
    'host/common/D.h|#if !defined( _WIN64 )|an operating-system conditional'
    'tests/E.cpp|#ifndef WIN32|an operating-system conditional'
    'host/platform/F.cpp|#include <Windows.h>|windows.h outside'
    'skydash/G.cpp|#  include "windows.h"|windows.h outside'
  )
  local entry path line expected
  for entry in "${cases[@]}"; do
    IFS='|' read -r path line expected <<<"$entry"
    mkdir -p "$made/${path%/*}"
    printf '%b\n' "$line" >"$made/$path"
    if said=$(check_tree "$made"); then
      echo "self-test: $path ($line) was let through"
      return 1
    fi
    if [[ $said != *"$path:1:"*"$expected"* ]]; then
      echo "self-test: $path ($line) was refused for another reason: $said"
      return 1
    fi
    rm -f "$made/$path"
  done
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  status=0
  check_tree "$1" || status=1
  check_allowances_used || status=1
  exit "$status"
fi
