#!/usr/bin/env bash
# The MSVC build's export set (cmake/exports/plugin-msvc.def) against the names Microsoft's C++ ABI
# gives the plugin base class's members: clang compiles the base class for that ABI, and the
# class members and vtable it defines must be exactly the decorated names the .def exports,
# beside the record and the two entry points, which a module made by CORVANE_PLUGIN_MODULE,
# compiled for the same ABI, must define under those plain names.
# Usage: check_msvc_exports.sh CLANG LLVM_NM SOURCE_DIR
set -euo pipefail
clang=$1 nm=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compile_for_msvc() {
  "$clang" --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -nostdinc++ \
    -isystem "$source/tests/module/msvc-std" -DCORVANE_PLUGIN_BUILD -I"$source/sdk/include" \
    -c "$1" -o "$2"
}
compile_for_msvc "$source/sdk/src/CorvanePlugin.cpp" "$work/base.obj"
compile_for_msvc "$source/tests/module/MsvcModule.cpp" "$work/module.obj"
# Defined, external, the class's own, and not type information (which the boundary leaves out);
# the standard library's inline members it instantiates are not its.
"$nm" "$work/base.obj" |
  awk '$2 ~ /^[TRD]$/ && $3 ~ /CorvanePlugin@Plugin@Corvane@@/ && $3 !~ /^\?\?_R/ {print $3}' |
  sort >"$work/defined"
sed -n 's/^  \([^ ;]*\).*/\1/p' "$source/cmake/exports/plugin-msvc.def" | sort >"$work/exported"
printf '%s\n' deleteMe exports getPlugin | sort >"$work/entry-points"
comm -23 "$work/exported" "$work/entry-points" >"$work/exported-members"

status=0
if ! comm -23 "$work/entry-points" "$work/exported" | diff /dev/null - >/dev/null; then
  echo "the .def lacks entry points:" && comm -23 "$work/entry-points" "$work/exported"
  status=1
fi
# The module's external names that are not C++ decorated ones: its C entry points.
"$nm" "$work/module.obj" | awk '$2 ~ /^[TRD]$/ && $3 !~ /^[?$@_]/ {print $3}' |
  sort >"$work/module-entry-points"
if ! diff -u "$work/entry-points" "$work/module-entry-points"; then
  echo "the module's C entry points differ from the .def's (- exported, + defined)"
  status=1
fi
if ! diff -u "$work/defined" "$work/exported-members"; then
  echo "the .def's members differ from the base class under Microsoft's ABI (- defined, + exported)"
  status=1
fi
exit $status
