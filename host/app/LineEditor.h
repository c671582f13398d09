#pragma once

#include <atomic>
#include <memory>

#include "session/Session.h"

namespace host {

// Lines typed at a terminal, edited as they are typed (the arrow keys, Ctrl-A and Ctrl-E, ...)
// with the session's history (up and down recall earlier lines), prompting with "> ". On
// Linux, libedit; null where this build has no line editor, as on Windows, whose console edits
// a line itself.
//
// Call only when standard input and output are both terminals, on the host's thread; the
// terminal is put back as it was when the reader is destroyed. A line being typed ends, as the
// end of input, when a signal comes and stop is set (Ctrl-C); stop must outlive the reader.
[[nodiscard]] std::unique_ptr<LineReader> terminalLineEditor(const std::atomic<bool>* stop);

}  // namespace host
