/*
 * Puts the C runtime's output streams in binary mode, so '\n' gets no added '\r'; input counts as
 * open when its handle is neither null nor invalid.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "common/WindowsApi.h"
#include "platform/StandardStreams.h"

namespace host {

void useBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool standardInputIsOpen() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE;
}

bool standardInputIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

bool standardOutputIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

}  // namespace host
