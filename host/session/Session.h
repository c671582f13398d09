#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include <standin/Practice.h>
#include <standin/SimGame.h>

#include "hosting/PluginCalls.h"
#include "hosting/PluginHost.h"
#include "session/SessionReader.h"

namespace host {

// Where an interactive session's lines come from when the terminal's lines are edited (the line
// editor): read on the host's thread, one call a line.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line, without its end; false at the end of input, at an interrupt, or when it
  // cannot be read (then failed() says so).
  [[nodiscard]] virtual bool next(std::string& line) = 0;
  [[nodiscard]] virtual bool failed() const = 0;
};

// Plays session commands against a loaded plugin.
class Session {
 public:
  Session(standin::SimGame& game, PluginHost& host) : game_(game), host_(host) {}

  // Carries out one command, as its verb's row says (runSessionCommand); false, with why in
  // reason, when it could not be. An exception that escapes the plugin leaves as a PluginThrew
  // (PluginCalls.h).
  [[nodiscard]] bool run(const SessionCommand& command, std::string& reason);

  // Where the commands come from and how to treat them. The streams and the flag must outlive
  // play().
  struct Input {
    std::istream& stream;
    std::string name;                         // for error lines: "NAME:LINE: reason"
    bool interactive = false;                 // a terminal: report bad lines on errors and go on
    std::ostream* prompt = nullptr;           // where "> " and the help go; null: none
    const std::atomic<bool>* stop = nullptr;  // set (by a signal, say) to end the session
    LineReader* lines = nullptr;  // when set, the lines come from it (it prompts), not stream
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
    // "NAME:LINE: TYPE escaped WHERE: WHAT" (interactive: without "NAME:LINE: ").
    std::string message;
    std::string escaped;  // PluginThrew: "TYPE escaped WHERE"
  };

  // Reads commands one a line until the end of input, skipping a byte-order mark at the
  // start. In a script the first malformed or failing line ends the session; so does, always,
  // an exception that escapes the plugin. Interactive, a bad line is reported without its
  // place, 'help' is a verb, and the end of input or an interrupt ends the prompt's line. It also
  // ends when the input cannot be read, when stop is set, or when output (where the chat goes) has
  // failed. The plugin stays loaded: unloading it is the caller's.
  [[nodiscard]] End play(const Input& input, std::ostream& errors, const std::ostream& output);

  // What 'help' prints: the session's verbs, and the loaded plugin's commands with the
  // descriptions it gave them.
  [[nodiscard]] std::string help() const;

  // The one line a terminal shows before the first prompt: the plugin, its commands, where
  // help is.
  [[nodiscard]] std::string banner(const std::string& moduleName) const;

  // What the verbs' rows do with the session (SessionReader.cpp). Each call into the plugin is
  // guarded: an exception that escapes it leaves as a PluginThrew naming where.
  [[nodiscard]] standin::SimGame& game() { return game_; }
  [[nodiscard]] bool loaded() const { return host_.isLoaded(); }
  // Fires the event; its handlers run.
  void fire(const std::string& event);
  // A whole attempt of that many seconds: from the floor, jump, climb, touch the ceiling.
  void attempt(float seconds);
  // Loads a fresh instance; false, with why in reason, when the host refuses it.
  [[nodiscard]] bool load(std::string& reason);
  // Unloads the instance, if one is loaded.
  void unload();
  // Runs the loaded plugin's console command; false when it has none of that name.
  [[nodiscard]] bool runCommand(const std::string& name, const std::vector<std::string>& words);

 private:
  [[nodiscard]] bool readLine(const Input& input, std::string& line) const;

  standin::SimGame& game_;
  PluginHost& host_;
};

}  // namespace host
