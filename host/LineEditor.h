#pragma once

#include <memory>

#include "Session.h"

namespace host {

// Lines typed at a terminal, edited as they are typed (the arrow keys, Ctrl-A and Ctrl-E, ...)
// with the session's history (up and down recall earlier lines), prompting with "> ". On
// Linux, libedit; null where this build has no line editor, as on Windows, whose console edits
// a line itself.
//
// Call only when standard input and output are both terminals, on the host's thread; the
// terminal is put back as it was when the reader is destroyed.
[[nodiscard]] std::unique_ptr<LineReader> terminalLineEditor();

}  // namespace host
