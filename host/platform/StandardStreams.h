#pragma once

namespace host {

// The program's standard streams as this system has them (StandardStreamsPosix.cpp,
// StandardStreamsWindows.cpp).

// Standard output and error written as the bytes given on every platform: transcripts end lines
// with '\n' alone on Windows too. Called first, before anything is written.
void useBinaryStandardStreams();

// Whether standard input is open at all (a closed one cannot be a session's input).
[[nodiscard]] bool standardInputIsOpen();

// Whether standard input, or output, is a terminal (on Windows, a console).
[[nodiscard]] bool standardInputIsTerminal();
[[nodiscard]] bool standardOutputIsTerminal();

}  // namespace host
