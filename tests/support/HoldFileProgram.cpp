// hold_file PATH SHARE: opens PATH for reading with the given Win32 share mode (a number: the
// FILE_SHARE_* bits), as a virus scanner, a sync tool or a backup program holds a file, writes
// "held" and a line end to standard output, and keeps the file open until its standard input
// reaches its end (or a line). Exit status 0 once it has let go, 1 when PATH cannot be opened
// (the reason on standard output instead of "held").
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: hold_file PATH SHARE\n", stdout);
    return 2;
  }
  const DWORD share = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    std::fflush(stdout);
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  DWORD read = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return 0;
}
