#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One line of a practice-session script, parsed; sessionVocabulary() lists what a line may say.
// Blank lines and lines starting with '#' are ignored.
struct SessionCommand {
  enum class Kind {
    Freeplay,
    Car,
    NoCar,
    Clock,
    Wait,
    Jump,
    Collide,
    Attempt,
    Load,
    Unload,
    Reload,
    Event,
    Console,
    Help,  // at a terminal only
  };
  Kind kind = Kind::Jump;
  bool on = false;                 // Freeplay
  float value = 0.0f;              // Car (NaN for 'car nan'), Clock, Wait, Attempt
  std::string name;                // Event, Console
  std::vector<std::string> words;  // Console: the words after the name
};

// Where a line is said. A few verbs ('help') are the prompt's alone: in a script their word is a
// console command like any other, so that a script means what it always meant.
enum class SessionPlace { Script, Prompt };

// When a random session may draw a row (RandomSession.cpp reads the rows). It lists the rows it
// may draw in this order, and in the table's order within each, and draws from that list: the
// order is part of what a seed gives.
enum class DrawnWhen {
  Always,
  EventsHooked,        // the plugin hooked an event that a line can name
  LoadedWithCommands,  // loaded, and the plugin registered a command that a line can say
  Loaded,
  Unloaded,
};

class SplitMix64;  // session/RandomSession.h

// What a random session draws a row's command from: the seed's numbers, the names a line can
// say, and whether the plugin is loaded, which a drawn 'load' or 'unload' changes.
struct DrawSource {
  SplitMix64& random;
  const std::vector<std::string>& events;    // sorted, not empty for an EventsHooked row
  const std::vector<std::string>& commands;  // sorted, not empty for a LoadedWithCommands row
  bool& loaded;
};

// How a random session draws a row's line: weight against the other rows it may draw then, and
// the command drawn, its argument drawn from the source; or, with no weight, why it draws no
// line of the row's own.
struct RandomDraw {
  std::uint64_t weight = 0;
  DrawnWhen when = DrawnWhen::Always;
  SessionCommand (*draw)(DrawSource& source) = nullptr;  // with a weight
  const char* notDrawn = nullptr;
};

// A row of the session language's table, as the random sessions and tests see it: its verb
// (null for the last row, any other first word: a console command), the one word it takes as it
// is (or null), its kind, its usage as the help shows it and how a random session draws it.
struct SessionVerb {
  const char* verb;
  const char* fixedWord;
  SessionCommand::Kind kind;
  const char* usage;
  RandomDraw random;
};

class Session;  // session/Session.h

// Carries out the command on the session, as its row says; false, with why in reason, when it
// could not be. An exception that escapes the plugin leaves as a PluginThrew (PluginCalls.h).
[[nodiscard]] bool runSessionCommand(Session& session, const SessionCommand& command,
                                     std::string& reason);

// The table's rows, in its order.
[[nodiscard]] const std::vector<SessionVerb>& sessionVerbs();

// Parses one line: command holds what it says, or nothing for a blank line or a comment; false,
// with why in reason, when the line is malformed.
[[nodiscard]] bool parseSessionLine(std::string_view line, std::optional<SessionCommand>& command,
                                    std::string& reason, SessionPlace place = SessionPlace::Script);

// The line that says command as the table writes it, which parseSessionLine reads back as the
// same command (at the prompt for 'help'). An event's name or a command's word that a line cannot
// say (a line break in it, blanks around or in it) is written all the same.
[[nodiscard]] std::string sessionLine(const SessionCommand& command);

// The vocabulary, a command a line, as the help shows it: made from the verbs' one table.
[[nodiscard]] std::string sessionVocabulary();

// Each line the vocabulary shows, as it shows it ("car HEIGHT"), for holding the README to it.
[[nodiscard]] std::vector<std::string> sessionUsages();

// One line of the help: the usage, then its description in a column.
[[nodiscard]] std::string sessionHelpLine(const std::string& usage, const std::string& help);

// The verbs of a script: a console command of the same name cannot be said in one.
[[nodiscard]] bool isSessionVerb(std::string_view word);

// The bytes that separate a line's words.
[[nodiscard]] bool isSessionBlank(char c);

// A number as a script writes it: the shortest text that reads back as the same float, the
// same on every platform.
[[nodiscard]] std::string sessionNumber(float value);

// A word of the input as an error message shows it: quoted, control bytes as \xNN, cut after
// 40 bytes.
[[nodiscard]] std::string shownInput(std::string_view text);

// What a UTF-8 editor may put at the start of a script; skipped.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The longest attempt the host simulates, in seconds.
inline constexpr float kLongestAttempt = 600.0f;

}  // namespace host
