#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include <standin/Practice.h>
#include <standin/SimGame.h>

#include "PluginHost.h"
#include "SessionReader.h"

namespace host {

// Plays session commands against a loaded plugin.
class Session {
 public:
  Session(standin::SimGame& game, PluginHost& host) : game_(game), host_(host) {}

  // Carries out one command; false, with why in reason, when it could not be.
  [[nodiscard]] bool run(const SessionCommand& command, std::string& reason);

  // Where the commands come from and how to treat them. The streams and the flag must outlive
  // play().
  struct Input {
    std::istream& stream;
    std::string name;          // for error lines: "NAME:LINE: reason"
    bool interactive = false;  // a terminal: report bad lines on errors and go on
    std::ostream* prompt = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set (by a signal, say) to end the session
  };
  struct End {
    enum class Kind { EndOfInput, ScriptError, Unreadable, Stopped, OutputFailed } kind;
    std::string message;  // for a script error: "NAME:LINE: reason"
  };

  // Reads commands one a line until the end of input, skipping a byte-order mark at the
  // start. In a script the first malformed or failing line ends the session. It also ends
  // when the input cannot be read, when stop is set, or when output (where the chat goes)
  // has failed. The plugin stays loaded: unloading it is the caller's.
  [[nodiscard]] End play(const Input& input, std::ostream& errors, const std::ostream& output);

 private:
  void attempt(float seconds);

  standin::SimGame& game_;
  PluginHost& host_;
};

}  // namespace host
