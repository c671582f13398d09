#!/usr/bin/env bash
# The plugin template built as a plugin author builds it: a fresh install of this build, then
# the template as a project of its own against it (find_package through CMAKE_PREFIX_PATH).
# Checks that the template's own tests pass, that the installed host validates its module, that
# the module exports exactly the names the installed timer's module exports, and that it takes
# the C++ runtime and the SDK library as shared libraries, as the host needs.
# Usage: check_template.sh BUILD_DIR WORK_DIR TEMPLATE_DIR linux CXX_COMPILER
#        check_template.sh BUILD_DIR WORK_DIR TEMPLATE_DIR windows OBJDUMP EMULATOR
set -euo pipefail
build=$1 work=$2 template=$3 platform=$4
source "$(dirname "$0")/../module/compare.sh"
source "$(dirname "$0")/../module/module_tables.sh"

step() { printf '\n== %s\n' "$*"; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
step "install $build into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

configure=(-S "$template" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_PREFIX_PATH="$prefix")
case $platform in
  linux)
    configure+=(-DCMAKE_CXX_COMPILER="$5")
    host=("$prefix/bin/corvane-host")
    module=$work/build/jump_counter.so
    timer=$prefix/bin/skydash.so
    ;;
  windows)
    objdump=$5
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$prefix/share/corvane-sdk/mingw-w64-x86_64.cmake")
    host=("$6" "$prefix/bin/corvane-host.exe")
    module=$work/build/jump_counter.dll
    timer=$prefix/bin/skydash.dll
    ;;
  *)
    echo "unknown platform $platform" >&2
    exit 2
    ;;
esac

step "configure and build the template"
cmake "${configure[@]}"
cmake --build "$work/build"

step "the template's own tests"
ctest --test-dir "$work/build" --output-on-failure

step "the installed host validates the module"
"${host[@]}" --validate "$module"

step "the module's tables"
case $platform in
  linux)
    compare "exported names (against the timer's)" "$(elf_exported_names "$timer")" \
      "$(elf_exported_names "$module")"
    needed=$(elf_needed_libraries "$module")
    runtime=(libstdc++.so.6 libpluginsdk.so)
    ;;
  windows)
    compare "exported names (against the timer's)" "$(pe_exported_names "$objdump" "$timer")" \
      "$(pe_exported_names "$objdump" "$module")"
    needed=$(pe_imported_dlls "$objdump" "$module")
    runtime=(libstdc++-6.dll libgcc_s_seh-1.dll pluginsdk.dll)
    ;;
esac
for library in "${runtime[@]}"; do
  if grep -qxF "$library" <<<"$needed"; then
    echo "ok: takes $library at load"
  else
    echo "FAIL: does not take $library at load; it takes:" $needed
    status=1
  fi
done
exit $status
