#!/usr/bin/env bash
# The MSVC build's export set (cmake/exports/plugin-msvc.def) against the names Microsoft's C++ ABI
# gives the plugin base class's members: clang compiles the base class for that ABI, and the
# class members and vtable it defines must be exactly the decorated names the .def exports,
# beside the record and the two entry points.
# Usage: check_msvc_exports.sh CLANG LLVM_NM SOURCE_DIR
set -euo pipefail
clang=$1 nm=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$clang" --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -nostdinc++ \
  -isystem "$source/tests/module/msvc-std" -DCORVANE_PLUGIN_BUILD -I"$source/sdk/include" \
  -c "$source/sdk/src/CorvanePlugin.cpp" -o "$work/base.obj"
# Defined, external, and not type information (which the boundary leaves out).
"$nm" "$work/base.obj" | awk '$2 ~ /^[TRD]$/ && $3 !~ /^\$/ && $3 !~ /^\?\?_R/ {print $3}' |
  sort >"$work/defined"
sed -n 's/^  \([^ ;]*\).*/\1/p' "$source/cmake/exports/plugin-msvc.def" | sort >"$work/exported"
printf '%s\n' deleteMe exports getPlugin | sort >"$work/entry-points"
comm -23 "$work/exported" "$work/entry-points" >"$work/exported-members"

status=0
if ! comm -23 "$work/entry-points" "$work/exported" | diff /dev/null - >/dev/null; then
  echo "the .def lacks entry points:" && comm -23 "$work/entry-points" "$work/exported"
  status=1
fi
if ! diff -u "$work/defined" "$work/exported-members"; then
  echo "the .def's members differ from the base class under Microsoft's ABI (- defined, + exported)"
  status=1
fi
exit $status
