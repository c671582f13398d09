#pragma once

#include <random>
#include <span>
#include <string>
#include <vector>

#include "Skydash.h"

// The steps of a random practice session, for the model check: what happens in the game, at the
// console and to the record's files between two steps.
namespace model_check {

struct Action {
  enum class Kind {
    Freeplay,
    Car,
    NoCar,
    Wait,
    ClockBack,
    Jump,
    Collide,
    Attempt,
    Command,
    Unload,
    Load,
    Reload,
    WriteRecord,
    DeleteRecord,
    RecordReadOnly,
    RecordWritable,
    RecordUnreadable,
    RecordToFolder,
    DataFolderReadOnly,
    DataFolderWritable,
    LeftoverPending,
    RemoveDataFolder,
    CreateDataFolder,
  } kind;
  float value = 0.0f;                         // height, seconds
  int variant = 0;                            // on/off, words, record text
  const skydash::Command* command = nullptr;  // Command: its row in the timer's table
};

// The texts WriteRecord writes, the word lists commands get, and what a LeftoverPending leaves:
// an action's variant indexes them.
extern const std::vector<std::string> kRecordTexts;
extern const std::vector<std::vector<std::string>> kWordLists;
extern const std::vector<std::string> kLeftoverKinds;

// A step drawn at random, with the weights a practice session has; a command among those of the
// table, each as often as the others.
Action randomAction(std::mt19937_64& random,
                    std::span<const skydash::Command> commands = skydash::COMMANDS);

// What a script has done so far, as corvane-host starts a session: the plugin loaded, the
// clock at 0.
struct ScriptState {
  float clock = 0.0f;
  bool loaded = true;
};

// The session script lines that play the action in corvane-host, or a comment for what a script
// cannot say: a change to the files, or a step that does nothing in the model and that a script
// refuses (an unload with nothing loaded, a command with nothing loaded). The state moves on as
// the action does, so that a clock going back is a 'clock' line.
std::vector<std::string> describe(const Action& a, ScriptState& state);

// The lines of a whole sequence played from a clock at 0, as corvane-host starts a session.
std::vector<std::string> sessionScript(const std::vector<Action>& actions);

// Whether a script replays the action: every action but the changes to the files.
bool replaysInAScript(const Action& a);

}  // namespace model_check
