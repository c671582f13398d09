/*
 * Draws random steps of a practice session and turns them into corvane-host session script lines.
 * randomAction maps a roll of 0 to 99 onto fixed bands of step kinds and takes each value or
 * variant from a small table. describe renders one action as script lines or a '#' comment, moving
 * a ScriptState (clock and loaded flag) on as it goes, and sessionScript folds describe over a
 * whole sequence from that state's defaults. Actions that only change files have no script line,
 * which replaysInAScript tells by fileChange returning empty.
 */
#include "Actions.h"

#include <cmath>
#include <limits>
#include <utility>

#include <standin/Practice.h>

#include "Skydash.h"
#include "session/SessionReader.h"

namespace model_check {

using namespace std::string_literals;

// The texts cover malformed, signed, overflowing (1e39 is beyond float) and trailing-text numbers.
// The s suffix makes std::string literals so the embedded NULs of the UTF-16 entries are kept, and
// adjacent literals are split so that a hex escape such as \xBF does not swallow the digits after
// it.
const std::vector<std::string> kRecordTexts = {
    "1.5", "2", "abc", "", "  2.25\n", "-1", "-0.5", "0", "1e39", "2.25end", "7.25 laps", "+.75",
    "\t3e0", "1.2.3", "e5", "-", "0.001", "12345678",
    // As Notepad saves them: UTF-8 with its mark, UTF-16 LE and BE with theirs; a broken mark.
    "\xEF\xBB\xBF"
    "2.75",
    "\xFF\xFE \0"
    "1\0.\0"
    "2\0"
    "5\0"s,
    "\xFE\xFF\0"
    "3\0.\0"
    "5"s,
    "\xEF\xBB"
    "1.5"};

namespace {
// A record's text in a session script's comment: bytes outside printable ASCII as \xNN.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is escaped as well, so a literal backslash in the record cannot be confused with
    // an escape: '\\' becomes \x5C and a tab becomes \x09.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // High nibble first, then low nibble.
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return text;
}
}  // namespace

// No words, one word, words commandLine drops (empty and whitespace-only), and 300 copies of one
// word.
const std::vector<std::vector<std::string>> kWordLists = {
    {}, {"now"}, {"", "\n"}, std::vector<std::string>(300, "word")};

// What an earlier store may have left at the pending file's name.
const std::vector<std::string> kLeftoverKinds = {"file", "folder", "link"};

namespace {

float pick(std::mt19937_64& random, const std::vector<float>& values) {
  // A modulo draw, so values must not be empty; an entry listed several times is drawn that much
  // more often.
  return values[random() % values.size()];
}

}  // namespace

Action randomAction(std::mt19937_64& random, std::span<const skydash::Command> commands) {
  using K = Action::Kind;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float floor = standin::kFloorHeight;
  const float ceiling = standin::kCeilingHeight;
  const auto start = static_cast<float>(skydash::START_HEIGHT_LIMIT);
  const float finish = skydash::FINISH_HEIGHT_LIMIT;
  // Bands: 0-13 Attempt, 14-29 Car, 30-39 Jump, 40-51 Collide, 52-65 Wait, 66-67 ClockBack, 68-71
  // Freeplay, 72-73 NoCar, 74-82 Command, 83-84 load steps, 85-90 WriteRecord, 91-97 file changes,
  // 98-99 data folder removed or created.
  const unsigned roll = static_cast<unsigned>(random() % 100);
  Action a{K::Jump};
  if (roll < 14) {
    a.kind = K::Attempt;
    a.value = pick(random, {0.0f, 0.5f, 1.25f, 2.0f, 2.5f, 3.0f, 2.75f, 1.9375f});
  } else if (roll < 30) {
    a.kind = K::Car;
    a.value =
        pick(random, {floor, floor, floor, 2000.0f, 2000.0f, ceiling, 500.0f, -3.0f, start,
                      std::nextafter(start, 0.0f), finish, std::nextafter(finish, 3000.0f), nan});
  } else if (roll < 40) {
    a.kind = K::Jump;
  } else if (roll < 52) {
    a.kind = K::Collide;
  } else if (roll < 66) {
    a.kind = K::Wait;
    a.value = pick(random, {0.0f, 0.25f, 0.5f, 1.5f, 2.125f, 3.0f, 0.001f});
  } else if (roll < 68) {
    a.kind = K::ClockBack;
    a.value = pick(random, {0.5f, 2.0f, 40.0f});
  } else if (roll < 72) {
    a.kind = K::Freeplay;
    // Variant 1 (freeplay on) three times in four, 0 otherwise.
    a.variant = static_cast<int>(random() % 4 != 0);
  } else if (roll < 74) {
    a.kind = K::NoCar;
  } else if (roll < 83) {
    a.kind = K::Command;
    // commands must not be empty; each row is equally likely, and the variant picks one of
    // kWordLists.
    a.command = &commands[random() % commands.size()];
    a.variant = static_cast<int>(random() % kWordLists.size());
  } else if (roll < 85) {
    // Reload appears twice, so half of these draws are Reload and a quarter each Unload and Load.
    a.kind = std::vector<K>{K::Unload, K::Load, K::Reload, K::Reload}[random() % 4];
  } else if (roll < 91) {
    a.kind = K::WriteRecord;
    a.variant = static_cast<int>(random() % kRecordTexts.size());
  } else if (roll < 98) {
    a.kind = std::vector<K>{K::DeleteRecord,       K::RecordReadOnly,     K::RecordWritable,
                            K::RecordUnreadable,   K::RecordToFolder,     K::DataFolderReadOnly,
                            K::DataFolderWritable, K::DataFolderWritable, K::LeftoverPending,
                            K::RecordWritable}[random() % 10];
    // The variant indexes kLeftoverKinds for LeftoverPending; the other kinds here ignore it.
    a.variant = static_cast<int>(random() % 3);
  } else {
    a.kind = random() % 2 ? K::RemoveDataFolder : K::CreateDataFolder;
  }
  return a;
}

namespace {

// A console line: the command's name and the words a script can say (none blank).
std::string commandLine(const char* name, const std::vector<std::string>& words) {
  std::string line = name;
  for (const auto& word : words) {
    // Words that are empty or hold whitespace are dropped, so the list {"", "\n"} yields the bare
    // command name.
    if (!word.empty() && word.find_first_of(" \t\r\n\v\f") == std::string::npos) {
      line += " " + word;
    }
  }
  return line;
}

// What changes the files, which no script line does.
std::string fileChange(const Action& a) {
  using K = Action::Kind;
  // Script-playable kinds fall to default and return empty, which is what replaysInAScript tests.
  switch (a.kind) {
    case K::WriteRecord:
      return "record := \"" + escaped(kRecordTexts[a.variant]) + "\"";
    case K::DeleteRecord:
      return "record deleted";
    case K::RecordReadOnly:
      return "record made read-only";
    case K::RecordWritable:
      return "record made writable";
    case K::RecordUnreadable:
      return "record made unreadable";
    case K::RecordToFolder:
      return "record replaced by a folder";
    case K::DataFolderReadOnly:
      return "data folder made read-only";
    case K::DataFolderWritable:
      return "data folder made writable";
    case K::LeftoverPending:
      return "a pending file left over (" + kLeftoverKinds[a.variant] + ")";
    case K::RemoveDataFolder:
      return "data folder removed";
    case K::CreateDataFolder:
      return "data folder created";
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> describe(const Action& a, ScriptState& state) {
  using K = Action::Kind;
  float& clock = state.clock;
  // exchange stores the state after this action and returns the state before it, which the checks
  // below use: a first unload sees true and prints "unload", a second one sees false and becomes a
  // comment.
  const bool loaded =
      std::exchange(state.loaded, a.kind == K::Unload                        ? false
                                  : a.kind == K::Load || a.kind == K::Reload ? true
                                                                             : state.loaded);
  const bool console = a.kind == K::Command;
  // Both are turned into comments because a script refuses them with nothing loaded.
  if ((console || a.kind == K::Unload) && !loaded) {
    return {"# " + std::string(console ? "a command" : "an unload") + " with nothing loaded"};
  }
  if (a.kind == K::Load && loaded) {
    return {"# a load with the plugin loaded"};
  }
  switch (a.kind) {
    case K::Freeplay:
      return {a.variant ? "freeplay on" : "freeplay off"};
    case K::Car:
      return {"car " + host::sessionNumber(a.value)};
    case K::NoCar:
      return {"car none"};
    case K::Wait:
      // The clock is tracked so a ClockBack can print an absolute time: wait 1.5 then back 0.5
      // gives a clock line for 1.0.
      clock += a.value;
      return {"wait " + host::sessionNumber(a.value)};
    case K::ClockBack:
      clock -= a.value;
      return {"clock " + host::sessionNumber(clock)};
    case K::Jump:
      return {"jump"};
    case K::Collide:
      return {"collide"};
    case K::Attempt:
      // The clock advances even for a zero-second attempt.
      clock += a.value;
      if (a.value > 0.0f) {
        return {"attempt " + host::sessionNumber(a.value)};
      }
      // The host's attempt takes some time: one that takes none is its steps.
      return {"car " + host::sessionNumber(standin::kFloorHeight), "jump",
              "car " + host::sessionNumber(standin::kCeilingHeight), "collide",
              "car " + host::sessionNumber(standin::kFloorHeight)};
    case K::Command:
      return {commandLine(a.command->name, kWordLists[a.variant])};
    case K::Unload:
      return {"unload"};
    case K::Load:
      return {"load"};
    case K::Reload:
      return {"reload"};
    default:
      // Every file change is only a comment, since no script line can do it.
      return {"# " + fileChange(a)};
  }
}

std::vector<std::string> sessionScript(const std::vector<Action>& actions) {
  std::vector<std::string> lines;
  // Starts loaded at clock 0, as corvane-host starts a session.
  ScriptState state;
  for (const Action& a : actions) {
    for (auto& line : describe(a, state)) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

bool replaysInAScript(const Action& a) {
  return fileChange(a).empty();
}

}  // namespace model_check
