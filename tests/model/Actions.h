#pragma once

#include <random>
#include <string>
#include <vector>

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
    Toggle,
    Reset,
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
  float value = 0.0f;  // height, seconds
  int variant = 0;     // on/off, words, record text
};

// The texts WriteRecord writes, the word lists commands get, and what a LeftoverPending leaves:
// an action's variant indexes them.
extern const std::vector<std::string> kRecordTexts;
extern const std::vector<std::vector<std::string>> kWordLists;
extern const std::vector<std::string> kLeftoverKinds;

// A step drawn at random, with the weights a practice session has.
Action randomAction(std::mt19937_64& random);

// A session script line where the host has one, a comment for changes to the files.
std::string describe(const Action& a);

}  // namespace model_check
