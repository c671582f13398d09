# Sourced by the symbol checks: what a built plugin module exports and which libraries it takes
# at load, one name a line, sorted.
# elf_exported_names MODULE          demangled, from the dynamic symbol table
# elf_needed_libraries MODULE        the dynamic section's NEEDED entries
# pe_exported_names OBJDUMP MODULE   as the DLL's export name table lists them
# pe_imported_dlls OBJDUMP MODULE    the DLLs its import table names
elf_exported_names() {
  nm -D --defined-only "$1" | awk '{print $3}' | c++filt | sort -u
}

elf_needed_libraries() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort
}

# The name table lists "[ N] name" lines after its heading, up to the next blank line.
pe_exported_names() {
  "$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p' | sort
}

pe_imported_dlls() {
  "$1" -p "$2" | sed -n 's/^\s*DLL Name: //p' | sort
}
