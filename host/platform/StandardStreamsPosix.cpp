/*
 * Asks the descriptors directly: F_GETFD fails on a descriptor that is not open, and isatty tells
 * a terminal.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/StandardStreams.h"

namespace host {

void useBinaryStandardStreams() {}  // POSIX streams are bytes already

bool standardInputIsOpen() {
  return fcntl(STDIN_FILENO, F_GETFD) != -1;
}

bool standardInputIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

}  // namespace host
