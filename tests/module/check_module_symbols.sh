#!/usr/bin/env bash
# Checks a built ELF plugin module against its boundary: what it exports, what it imports from
# the host's SDK library, and the size of the base class's vtable.
# Usage: check_module_symbols.sh MODULE SDK_LIBRARY [--sanitized]
# (--sanitized: AddressSanitizer pads globals, so symbol sizes say nothing of the vtable.)
set -euo pipefail
module=$1
sdk=$2
sanitized=${3:-}
source "$(dirname "$0")/compare.sh"
source "$(dirname "$0")/module_tables.sh"

expected_exports=$(sort <<'LIST'
Corvane::Plugin::CorvanePlugin::CorvanePlugin()
Corvane::Plugin::CorvanePlugin::CorvanePlugin(Corvane::Plugin::CorvanePlugin const&)
Corvane::Plugin::CorvanePlugin::CorvanePlugin(Corvane::Plugin::CorvanePlugin&&)
Corvane::Plugin::CorvanePlugin::~CorvanePlugin()
Corvane::Plugin::CorvanePlugin::onLoad()
Corvane::Plugin::CorvanePlugin::onUnload()
Corvane::Plugin::CorvanePlugin::operator=(Corvane::Plugin::CorvanePlugin const&)
Corvane::Plugin::CorvanePlugin::operator=(Corvane::Plugin::CorvanePlugin&&)
deleteMe
exports
getPlugin
vtable for Corvane::Plugin::CorvanePlugin
LIST
)
actual_exports=$(elf_exported_names "$module")
compare "exported symbols" "$expected_exports" "$actual_exports"

string='std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >'
expected_imports=$(sort <<LIST
ActorWrapper::GetLocation()
ActorWrapper::IsNull()
CVarManagerWrapper::registerCvar($string, $string, $string, bool, bool, float, bool, float, bool)
CVarManagerWrapper::registerNotifier($string, std::function<void (std::vector<$string, std::allocator<$string > >)>, $string, unsigned char)
CVarWrapper::~CVarWrapper()
CarWrapper::~CarWrapper()
GameWrapper::GetGameEventAsServer()
GameWrapper::GetLocalCar()
GameWrapper::HookEvent($string, std::function<void ($string)>)
GameWrapper::IsInFreeplay()
GameWrapper::LogToChatbox($string, $string)
GameWrapper::UnhookEvent($string)
ServerWrapper::GetSecondsElapsed()
ServerWrapper::~ServerWrapper()
LIST
)
sdk_defined=$(nm -D --defined-only "$sdk" | awk '{print $3}' | sort -u)
module_undefined=$(nm -D --undefined-only "$module" | awk '{print $2}' | sed 's/@.*//' | sort -u)
actual_imports=$(comm -12 <(printf '%s\n' "$sdk_defined") <(printf '%s\n' "$module_undefined") |
  c++filt | sort -u)
compare "operations imported from the SDK" "$expected_imports" "$actual_imports"

# Offset-to-top and type info, then exactly two slots: onLoad and onUnload.
if [ "$sanitized" != --sanitized ]; then
  vtable_size=$(nm -D -S --defined-only "$module" | awk '$4 == "_ZTVN7Corvane6Plugin13CorvanePluginE" {print $2}')
  compare "vtable size (bytes, hex)" "0000000000000020" "$vtable_size"
fi

exit $status
