#!/usr/bin/env bash
# Checks a built Windows plugin module (PE DLL) against its boundary: its export table, and the
# operations its import table takes from the host's SDK library.
# Usage: check_dll_symbols.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1
module=$2
source "$(dirname "$0")/compare.sh"
source "$(dirname "$0")/module_tables.sh"

table=$("$objdump" -p "$module")

expected_exports=$(sort <<'LIST'
_ZN7Corvane6Plugin13CorvanePlugin6onLoadEv
_ZN7Corvane6Plugin13CorvanePlugin8onUnloadEv
_ZN7Corvane6Plugin13CorvanePluginC1EOS1_
_ZN7Corvane6Plugin13CorvanePluginC1ERKS1_
_ZN7Corvane6Plugin13CorvanePluginC1Ev
_ZN7Corvane6Plugin13CorvanePluginC2EOS1_
_ZN7Corvane6Plugin13CorvanePluginC2ERKS1_
_ZN7Corvane6Plugin13CorvanePluginC2Ev
_ZN7Corvane6Plugin13CorvanePluginD1Ev
_ZN7Corvane6Plugin13CorvanePluginD2Ev
_ZN7Corvane6Plugin13CorvanePluginaSEOS1_
_ZN7Corvane6Plugin13CorvanePluginaSERKS1_
_ZTVN7Corvane6Plugin13CorvanePluginE
deleteMe
exports
getPlugin
LIST
)
actual_exports=$(pe_exported_names "$objdump" "$module")
compare "exported names" "$expected_exports" "$actual_exports"

expected_imports=$(sort <<'LIST'
_ZN10CarWrapperD1Ev
_ZN11CVarWrapperD1Ev
_ZN11GameWrapper11GetLocalCarEv
_ZN11GameWrapper11UnhookEventENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
_ZN11GameWrapper12IsInFreeplayEv
_ZN11GameWrapper12LogToChatboxENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_
_ZN11GameWrapper20GetGameEventAsServerEv
_ZN11GameWrapper9HookEventENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvS5_EE
_ZN12ActorWrapper11GetLocationEv
_ZN12ActorWrapper6IsNullEv
_ZN13ServerWrapper17GetSecondsElapsedEv
_ZN13ServerWrapperD1Ev
_ZN18CVarManagerWrapper12registerCvarENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_bbfbfb
_ZN18CVarManagerWrapper16registerNotifierENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvSt6vectorIS5_SaIS5_EEEES5_h
LIST
)
# The import block of pluginsdk.dll: "vma hint name" lines after its DLL Name line.
actual_imports=$(printf '%s\n' "$table" |
  sed -n '/DLL Name: pluginsdk.dll/,/^$/p' | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' | sort)
compare "operations imported from pluginsdk.dll" "$expected_imports" "$actual_imports"

# The C++ runtime is shared, never linked in statically.
for dll in libstdc++-6.dll pluginsdk.dll; do
  if printf '%s\n' "$table" | grep -q "DLL Name: $dll"; then
    echo "ok: imports $dll"
  else
    echo "FAIL: does not import $dll"
    status=1
  fi
done
exit $status
