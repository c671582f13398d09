#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include <standin/Practice.h>
#include <standin/SimGame.h>

#include "PluginCalls.h"
#include "PluginHost.h"
#include "SessionReader.h"

namespace host {

// Plays session commands against a loaded plugin.
class Session {
 public:
  Session(standin::SimGame& game, PluginHost& host) : game_(game), host_(host) {}

  // Carries out one command; false, with why in reason, when it could not be. An exception
  // that escapes the plugin leaves as a PluginThrew (PluginCalls.h).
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
    enum class Kind {
      EndOfInput,
      ScriptError,
      PluginThrew,
      Unreadable,
      Stopped,
      OutputFailed
    } kind;
    // For a script error: "NAME:LINE: reason"; for an exception that escaped the plugin:
    // "NAME:LINE: TYPE escaped WHERE: WHAT".
    std::string message;
    std::string escaped;  // PluginThrew: "TYPE escaped WHERE"
  };

  // Reads commands one a line until the end of input, skipping a byte-order mark at the
  // start. In a script the first malformed or failing line ends the session; so does, always,
  // an exception that escapes the plugin. It also ends when the input cannot be read, when
  // stop is set, or when output (where the chat goes) has failed. The plugin stays loaded:
  // unloading it is the caller's.
  [[nodiscard]] End play(const Input& input, std::ostream& errors, const std::ostream& output);

 private:
  void attempt(float seconds);
  void fire(const std::string& event);
  [[nodiscard]] bool load(std::string& reason);
  void unload();

  standin::SimGame& game_;
  PluginHost& host_;
};

}  // namespace host
