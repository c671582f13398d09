#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include <pluginsdk/CorvanePlugin.h>

namespace skydash {

// Sender name of every chat message the timer posts.
inline constexpr char CHAT_SENDER[] = "CORVANE";

inline constexpr char JUMP_PRESSED_EVENT[] = "Function TAGame.Car_TA.OnJumpPressed";
inline constexpr char RIGID_BODY_COLLISION_EVENT[] = "Function TAGame.Car_TA.OnRigidBodyCollision";

// The console commands, each with a console variable of the same name.
inline constexpr char TOGGLE_ON_OFF_COMMAND[] = "toggle_on_off";
inline constexpr char RESET_ALL_TIME_BEST_COMMAND[] = "reset_all_time_best";

// The record file, relative to the game's working directory. A new best is written beside it
// first, to a pending file named after it with this suffix, then moved over it. The pending
// file takes the first free name of these many: the suffix alone, then the suffix and ".1",
// ".2" and so on.
inline constexpr char RECORD_PATH[] = "corvane/data/skydash.data";
inline constexpr char PENDING_RECORD_SUFFIX[] = ".tmp";
inline constexpr int PENDING_RECORD_NAMES = 8;

// A jump starts a run only below this height (compared in double precision).
inline constexpr double START_HEIGHT_LIMIT = 17.1;
// A collision finishes a run only above this height.
inline constexpr float FINISH_HEIGHT_LIMIT = 1968.0f;

struct Command;

// A stopwatch for one free-practice manoeuvre: from a jump pressed on the floor to the first
// collision up at the ceiling. Reports each run in the chat box beside the session best and the
// all-time best, and keeps the all-time best in the record file.
//
// Created by the module's getPlugin; every member runs on the host's thread, inside a host
// callback, one at a time.
class Skydash final : public Corvane::Plugin::CorvanePlugin {
 public:
  // Not user-provided on purpose: getPlugin value-initialises the instance, which zero-fills it
  // before the member initialisers below run (startTime has none).
  Skydash() = default;

  // Registers the console variables and commands of COMMANDS, restores the all-time best and, in
  // free practice, announces the load. The timer stays off.
  void onLoad() override;
  // onLoad with these commands registered instead, in their order: for a build of the timer
  // with a command of its own. Their members run on this instance.
  void loadWith(std::span<const Command> commands);
  // Announces the unload; withdraws nothing (the host drops the plugin's registrations).
  void onUnload() override;

  // Game-event handlers, hooked while the timer is on.
  void handleJumpPressed();
  void handleRigidBodyCollision();

  // Console commands (their rows in COMMANDS name them).
  void toggleTimer();
  void resetAllTimeBest();

  // The record file: one number, the all-time best in seconds. Only a regular file (or a link
  // to one) is a record; anything else at its path counts as none and is left alone. Failures
  // are silent.
  void restoreAllTimeBest();
  // Replaces the record with best, unless the record already holds a best at or below it (then
  // allTimeBest becomes the better of the two) or may not be replaced (it cannot be read or
  // written). Never waits: a record another program holds is written in place or left alone,
  // and so is one that a new file would not be (it has other names, another owner or extended
  // attributes). A link that leads nowhere gets its file made where it leads. False only when
  // the record is a link and no file could be made where it leads (or it could not be
  // followed): the best is then kept in memory alone, and the player must be told. Every other
  // store that does not write is as the rules above say, and silent.
  [[nodiscard]] bool storeAllTimeBest(float best);
  // Empties the record, or creates it empty. False when a best that a load would restore is
  // still there afterwards, or may be (the record could neither be emptied nor read, or not even
  // looked up).
  [[nodiscard]] bool clearStoredBest();

  float startTime;  // clock reading at the start of the current run; read only while timing
  bool timing = false;
  bool enabled = false;
  float sessionBest = -1.0f;  // -1 (any value below 0): no time yet
  float allTimeBest = -1.0f;
  std::string dataFilePath = RECORD_PATH;
  std::fstream dataFile;

 private:
  // The command's console variable, then the command, bound to this instance.
  void registerCommand(const Command& command);

  void openRecord(const std::filesystem::path& path, std::ios::openmode mode);
  // What the record's text gave. A read that failed (the stream's bad bit: an I/O error) is
  // neither a best nor the lack of one: such a record may hold a better best.
  struct RecordText {
    bool readable = false;
    std::optional<float> best;  // the number it holds, if it was read and holds one
    // A best of 0 or more is one a load would bring back (any negative best counts as none).
    bool holdsBest() const { return best && *best >= 0.0f; }
  };
  // What the record at path is, read through the one stream: opened for reading and writing
  // where it may be written, else for reading.
  struct RecordProbe {
    bool exists = false;  // a record file is there (itself, or where a link there leads)
    bool writable = false;
    RecordText text;
  };
  [[nodiscard]] RecordProbe probeRecord(const std::filesystem::path& record);
  // The record at path opened for reading and read.
  [[nodiscard]] RecordText readRecord(const std::filesystem::path& record);
  // The best in the record just opened for reading, past a byte-order mark; closes it.
  [[nodiscard]] RecordText readOpenRecord();
  [[nodiscard]] bool writeBest(float best);
  enum class PendingWrite {
    Replaced,
    FolderRefusesNewFiles,  // nothing can be created beside the record
    NoFreeName,             // every pending name is taken by a leftover that is not stale
    WriteFailed,            // the pending file could not be written (a full disk)
    RecordNotReplaced,      // the finished file could not take the record's place or keep its
                            // permission bits or attributes
  };
  // recordKeeps: what the record's look-up found that a file replacing it must keep.
  [[nodiscard]] PendingWrite replaceThroughPendingFile(const std::filesystem::path& record,
                                                       bool recordExists, std::uint32_t recordKeeps,
                                                       float best);
  // Whether the regular file at a pending name holds what a store cut off leaves: nothing, or a
  // best as the record holds it. Anything else is the player's and stays.
  [[nodiscard]] static bool holdsLeftoverText(const std::filesystem::path& pending);
  // Creates the pending file at path on the stream; false when it cannot.
  [[nodiscard]] bool createPending(const std::filesystem::path& pending);
  [[nodiscard]] bool writeInPlace(const std::filesystem::path& record, float best);
};

// A console command of the timer, and the console variable of the same name registered just
// before it (default "0", never read).
struct Command {
  const char* name;
  const char* description;          // registered with the command
  const char* variableDescription;  // registered with the variable
  void (Skydash::*run)();           // what the command runs; it ignores the command's words
  bool hooks;                       // it hooks or unhooks the game events
  const char* effect;               // what it does, in the README's words
};

// The timer's commands, in the order onLoad registers them.
inline constexpr Command COMMANDS[] = {
    {.name = RESET_ALL_TIME_BEST_COMMAND,
     .description = "reset all time best",
     .variableDescription = "Reset All Time Best",
     .run = &Skydash::resetAllTimeBest,
     .hooks = false,
     .effect = "empties the record file and forgets the all-time best"},
    {.name = TOGGLE_ON_OFF_COMMAND,
     .description = "Toggle Timer On / Off",
     .variableDescription = "Toggle Timer On/Off",
     .run = &Skydash::toggleTimer,
     .hooks = true,
     .effect = "switches the timer on (hooks the jump and collision events) and off"},
};

// A seconds value for the result line: three decimals, or "0.0000" within 0.01 of zero.
std::string formatSeconds(float seconds);

}  // namespace skydash
