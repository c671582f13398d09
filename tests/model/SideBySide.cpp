/*
 * Runs the built plugin module, loaded by a plugin host over a simulated game, in lockstep with
 * the reference timer model, and reports the first way they part. Each step applies an action to
 * the game and the model's world, then to the console, then to files in the data folder,
 * collecting the model's expected chat lines. It then checks, in this order: command outcomes and
 * hooked events, chat lines, the record on disk against the model's record, and the victim file.
 * Once failure_ is set, every later step returns it.
 */
#include "SideBySide.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <standin/Practice.h>

#include "ChildProcess.h"
#include "Skydash.h"

using namespace skydash;

namespace fs = std::filesystem;

namespace model_check {

namespace {

const fs::path kRecord = RECORD_PATH;

// Windows keeps only a read-only attribute: a file cannot be made unreadable, nor a folder
// closed to new files.
#if defined(_WIN32)
constexpr bool kFullPermissionBits = false;
#else
constexpr bool kFullPermissionBits = true;
#endif

// The record's path with PENDING_RECORD_SUFFIX appended to its text, so the pending entry sits
// beside the record in the data folder.
const fs::path kPending = std::string(RECORD_PATH) + PENDING_RECORD_SUFFIX;
const fs::path kVictim = "victim";  // what a leftover pending link names

// Read-only gives read to owner, group and others; None clears every bit; ReadWrite, and any other
// value, gives owner read and write.
fs::perms permissionsFor(model::Record::Access access) {
  using Access = model::Record::Access;
  switch (access) {
    case Access::ReadOnly:
      return fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    case Access::None:
      return fs::perms::none;
    case Access::ReadWrite:
      break;
  }
  return fs::perms::owner_read | fs::perms::owner_write;
}

// Whatever is at the pending path is removed first so creation does not meet an existing entry;
// any kind other than folder or link gives a plain file.
void leavePendingBehind(const std::string& kind) {
  std::error_code ignored;
  fs::remove_all(kPending, ignored);
  if (kind == "folder") {
    fs::create_directory(kPending, ignored);
  } else if (kind == "link") {
    // Made absolute because a relative target would resolve against the data folder holding the
    // link, not the working directory holding the victim.
    fs::create_symlink(fs::absolute(kVictim), kPending, ignored);
  } else {
    testing_support::writeFile(kPending, "left over");
  }
}

// Owner write is added first so a record made read-only can still be removed; remove_all also
// takes a record turned into a folder.
void removeRecord() {
  std::error_code ignored;
  fs::permissions(kRecord, fs::perms::owner_write, fs::perm_options::add, ignored);
  fs::remove_all(kRecord, ignored);
}

// The size check is above 1 once anything follows the opening bracket: {"a", "b"} gives ["a",
// "b"], and an empty list gives [].
std::string join(const std::vector<std::string>& lines) {
  std::string text = "[";
  for (const auto& line : lines) {
    text += (text.size() > 1 ? ", \"" : "\"") + line + "\"";
  }
  return text + "]";
}

std::string show(const model::Record& r) {
  switch (r.kind) {
    case model::Record::Kind::Missing:
      return "no record";
    case model::Record::Kind::Folder:
      return "a folder";
    case model::Record::Kind::File:
      break;
  }
  return "\"" + r.bytes + "\"";
}

std::string accessOf(model::Record::Access access) {
  using Access = model::Record::Access;
  return access == Access::ReadOnly ? "read-only"
         : access == Access::None   ? "unreadable"
                                    : "writable";
}

// What differs between two records: what they are or hold, else their permission.
std::string recordDifference(const model::Record& plugin, const model::Record& model) {
  // Called with records already unequal: when kind or bytes differ both are shown, files with
  // their access; otherwise the difference is reported as one of access.
  if (plugin.kind != model.kind || plugin.bytes != model.bytes) {
    const auto withAccess = [](const model::Record& r) {
      return show(r) + (r.kind == model::Record::Kind::File ? " (" + accessOf(r.access) + ")" : "");
    };
    return "record differs: plugin " + withAccess(plugin) + ", model " + withAccess(model);
  }
  return "record's permission differs: plugin " + accessOf(plugin.access) + ", model " +
         accessOf(model.access) + " (both hold " + show(plugin) + ")";
}

// The model's rule for each member a command of the timer may run.
struct Judge {
  void (Skydash::*member)();
  bool (model::Timer::*rule)(std::vector<std::string>& chat);
};
constexpr Judge kJudges[] = {{&Skydash::toggleTimer, &model::Timer::toggle},
                             {&Skydash::resetAllTimeBest, &model::Timer::reset}};

// Matches by member pointer, so two commands running the same member share a rule; nullptr when
// none matches, which runCommand reports as a mismatch.
const Judge* judgeOf(const skydash::Command& command) {
  const auto found = std::find_if(std::begin(kJudges), std::end(kJudges),
                                  [&](const Judge& j) { return j.member == command.run; });
  return found == std::end(kJudges) ? nullptr : found;
}

}  // namespace

bool modelJudges(const skydash::Command& command) {
  return judgeOf(command) != nullptr;
}

SideBySide::SideBySide(const fs::path& module) {
  fs::create_directories(kRecord.parent_path());
  world_.permissionsBind = testing_support::readOnlyFilesBindHere();
  // Written before the module opens, so victimChanged has its baseline from the start.
  testing_support::writeFile(kVictim, "victim");
  // Lines from CHAT_SENDER enter chat_ bare, to match the model's lines; transcript_ prefixes
  // every line, as keepExpected does.
  game_.setChatObserver([this](const standin::ChatMessage& message) {
    chat_.push_back(message.sender == CHAT_SENDER ? message.text
                                                  : "[" + message.sender + "] " + message.text);
    transcript_.push_back("[" + message.sender + "] " + message.text);
  });
  std::string error;
  if (!host_.openModule(module, error)) {
    failure_ = "cannot open the module: " + error;
    return;
  }
  std::vector<std::string> expected;
  // These first lines go only into the transcripts, since step clears chat_ before comparing.
  load(expected);
  keepExpected(expected);
}

bool SideBySide::readOnlyStepsPlayed() const {
  return kFullPermissionBits || world_.permissionsBind;
}

SideBySide::~SideBySide() {
  host_.closeModule();
  std::error_code ignored;
  fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
  fs::permissions(kRecord, fs::perms::owner_all, fs::perm_options::add, ignored);
}

std::string SideBySide::step(const Action& a) {
  if (!failure_.empty()) {
    return failure_;
  }
  // Only this step's lines are compared; transcript_ keeps the whole session.
  chat_.clear();
  std::vector<std::string> expected;
  std::string mismatch;
  apply(a, expected, mismatch);
  // Returned before keepExpected, so on a command or hook mismatch the expected transcript stops
  // at the previous step.
  if (!mismatch.empty()) {
    return mismatch;
  }
  // Kept before the chat check, so a step whose chat differs still shows in the expected
  // transcript.
  keepExpected(expected);
  if (chat_ != expected) {
    return "chat differs: plugin " + join(chat_) + ", model " + join(expected);
  }
  for (const auto& line : chat_) {
    reportedRuns += line.starts_with("Time to ceiling: ") ? 1 : 0;
  }
  const model::Record actual = readRecord();
  if (!(actual == world_.record)) {
    return recordDifference(actual, world_.record);
  }
  if (std::string changed = victimChanged(); !changed.empty()) {
    return changed;
  }
  // lastRecord_ starts default-constructed, so a record already present after the first step
  // counts as a change.
  recordChanges += actual == lastRecord_ ? 0 : 1;
  lastRecord_ = actual;
  return {};
}

void SideBySide::finish() {
  std::vector<std::string> expected;
  if (host_.isLoaded()) {
    host_.unload();
    timer_.unload(expected);
  }
  keepExpected(expected);
}

void SideBySide::keepExpected(const std::vector<std::string>& expected) {
  for (const auto& line : expected) {
    expectedTranscript_.push_back("[" + std::string(CHAT_SENDER) + "] " + line);
  }
}

void SideBySide::load(std::vector<std::string>& expected) {
  std::string error;
  // The model loads even when the host fails, so its expected lines are still kept.
  if (!host_.load(error)) {
    failure_ = "cannot load: " + error;
  }
  timer_.load(expected);
}

// Each helper ignores kinds that are not its own, so an action reaches only one of them.
void SideBySide::apply(const Action& a, std::vector<std::string>& expected, std::string& mismatch) {
  applyToGame(a, expected);
  applyToConsole(a, expected, mismatch);
  applyToFiles(a);
}

void SideBySide::applyToGame(const Action& a, std::vector<std::string>& expected) {
  using K = Action::Kind;
  switch (a.kind) {
    case K::Freeplay:
      game_.setFreeplay(a.variant != 0);
      world_.freeplay = a.variant != 0;
      break;
    case K::Car:
      game_.placeCar(Vector{0.0f, 0.0f, a.value});
      world_.carHeight = a.value;
      break;
    case K::NoCar:
      game_.removeCar();
      world_.carHeight.reset();
      break;
    case K::Wait:
      game_.advanceClock(a.value);
      world_.clock += a.value;
      break;
    case K::ClockBack:
      // The game's clock is set to the model's value rather than moved back, so both clocks stay
      // equal.
      world_.clock -= a.value;
      game_.setClock(world_.clock);
      break;
    case K::Jump:
      game_.fireEvent(standin::kJumpPressedEvent);
      timer_.jump(expected);
      break;
    case K::Collide:
      game_.fireEvent(standin::kRigidBodyCollisionEvent);
      timer_.collide(expected);
      break;
    case K::Attempt:
      // From the floor to the ceiling in that time and back, as the host's attempt does it.
      for (const Action& part : {Action{K::Car, standin::kFloorHeight}, Action{K::Jump},
                                 Action{K::Wait, a.value}, Action{K::Car, standin::kCeilingHeight},
                                 Action{K::Collide}, Action{K::Car, standin::kFloorHeight}}) {
        // With value 2.5, both clocks advance 2.5 between jump and collision, so a timing model
        // sees a run of 2.5 seconds.
        applyToGame(part, expected);
      }
      break;
    default:
      break;
  }
}

void SideBySide::applyToConsole(const Action& a, std::vector<std::string>& expected,
                                std::string& mismatch) {
  using K = Action::Kind;
  switch (a.kind) {
    case K::Command:
      runCommand(a, expected, mismatch);
      break;
    case K::Unload:
    case K::Load:
    case K::Reload:
      // Reload on a loaded plugin unloads then loads; Load when loaded and Unload when not loaded
      // do nothing; the model follows the host's state.
      if (a.kind != K::Load && host_.isLoaded()) {
        host_.unload();
        timer_.unload(expected);
      }
      if (a.kind != K::Unload && !host_.isLoaded()) {
        load(expected);
      }
      break;
    default:
      break;
  }
}

void SideBySide::runCommand(const Action& a, std::vector<std::string>& expected,
                            std::string& mismatch) {
  const skydash::Command& command = *a.command;
  const Judge* judge = judgeOf(command);
  if (judge == nullptr) {
    mismatch =
        "the model does not know how to judge the command '" + std::string(command.name) + "'";
    return;
  }
  // Taken before the command runs, since a command that does not hook must leave exactly these
  // events hooked.
  const std::vector<std::string> hookedBefore = hookedEvents();
  const bool ran = game_.runCommand(command.name, kWordLists[a.variant]);
  const bool modelRan = (timer_.*judge->rule)(expected);
  commandsRun[command.name] += ran ? 1 : 0;
  if (ran != modelRan) {
    mismatch = std::string("the command ") + (ran ? "ran" : "did not run") +
               " but the model says otherwise";
    return;
  }
  mismatch = hooksDifference(command, hookedBefore);
}

// A command that hooks leaves the events hooked as the model says; one that does not, as they
// were.
std::string SideBySide::hooksDifference(const skydash::Command& command,
                                        const std::vector<std::string>& hookedBefore) const {
  std::vector<std::string> expected = hookedBefore;
  // Sorted because hookedEvents returns sorted lists and vectors compare in order.
  if (command.hooks) {
    expected.clear();
    if (timer_.hooked()) {
      expected = {standin::kJumpPressedEvent, standin::kRigidBodyCollisionEvent};
      std::sort(expected.begin(), expected.end());
    }
  }
  const std::vector<std::string> hooked = hookedEvents();
  if (hooked == expected) {
    return {};
  }
  return "after '" + std::string(command.name) + "' the plugin hooks " + join(hooked) +
         ", the model " + join(expected);
}

std::vector<std::string> SideBySide::hookedEvents() const {
  std::vector<std::string> events = game_.hookedEvents(host_.pluginId());
  std::sort(events.begin(), events.end());
  return events;
}

void SideBySide::applyToFiles(const Action& a) {
  using K = Action::Kind;
  std::error_code ignored;
  switch (a.kind) {
    case K::WriteRecord:
      // Another game writing its best, say.
      if (world_.dataFolder && world_.record.kind != model::Record::Kind::Folder) {
        asFolderOwner([&] {
          fs::permissions(kRecord, fs::perms::owner_read | fs::perms::owner_write, ignored);
          testing_support::writeFile(kRecord, kRecordTexts[a.variant]);
        });
        world_.record = {model::Record::Kind::File, kRecordTexts[a.variant]};
      }
      break;
    case K::DeleteRecord:
      asFolderOwner(removeRecord);
      world_.record = {};
      break;
    case K::RecordReadOnly:
    case K::RecordWritable:
    case K::RecordUnreadable:
      // Skipped steps leave the model's access unchanged as well, keeping disk and model equal.
      if (world_.record.kind == model::Record::Kind::File &&
          !(a.kind == K::RecordUnreadable && !kFullPermissionBits) &&
          !(a.kind == K::RecordReadOnly && !readOnlyStepsPlayed())) {
        using Access = model::Record::Access;
        const Access access = a.kind == K::RecordReadOnly     ? Access::ReadOnly
                              : a.kind == K::RecordUnreadable ? Access::None
                                                              : Access::ReadWrite;
        fs::permissions(kRecord, permissionsFor(access), ignored);
        world_.record.access = access;
      }
      break;
    case K::RecordToFolder:
      if (world_.dataFolder) {
        asFolderOwner([] {
          std::error_code ignored;
          removeRecord();
          fs::create_directory(kRecord, ignored);
        });
        world_.record = {model::Record::Kind::Folder, ""};
      }
      break;
    case K::DataFolderReadOnly:
    case K::DataFolderWritable:
      // The model's flag is set first because restoreFolderPermissions applies whatever it says.
      if (world_.dataFolder && kFullPermissionBits) {
        world_.dataFolderWritable = a.kind == K::DataFolderWritable;
        restoreFolderPermissions();
      }
      break;
    case K::LeftoverPending:
      if (world_.dataFolder) {
        // The world is left unchanged, so the plugin must behave as if no leftover were there.
        asFolderOwner([&a] { leavePendingBehind(kLeftoverKinds[a.variant]); });
      }
      break;
    case K::RemoveDataFolder:
      asFolderOwner(removeRecord);
      // asFolderOwner has put back the old bits, so full rights are given again before the folder
      // itself is removed.
      fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
      fs::remove_all(kRecord.parent_path(), ignored);
      world_.dataFolder = false;
      world_.dataFolderWritable = true;
      world_.record = {};
      break;
    case K::CreateDataFolder:
      fs::create_directories(kRecord.parent_path(), ignored);
      world_.dataFolder = true;
      break;
    default:
      break;
  }
}

// Whatever the folder's bits, the change runs with full owner rights; afterwards the plugin again
// meets the permission the model's flag gives.
void SideBySide::asFolderOwner(const std::function<void()>& change) {
  std::error_code ignored;
  fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
  change();
  restoreFolderPermissions();
}

// A read-only folder keeps owner read and execute: entries can be listed and opened but not
// created or removed.
void SideBySide::restoreFolderPermissions() {
  std::error_code ignored;
  fs::permissions(kRecord.parent_path(),
                  world_.dataFolderWritable ? fs::perms::owner_all
                                            : fs::perms::owner_read | fs::perms::owner_exec,
                  ignored);
}

model::Record SideBySide::readRecord() const {
  using Access = model::Record::Access;
  std::error_code ignored;
  // Does not follow a link at the record path; a directory reads as a folder, a missing path as no
  // record.
  const auto status = fs::symlink_status(kRecord, ignored);
  if (status.type() == fs::file_type::directory) {
    return {model::Record::Kind::Folder, ""};
  }
  if (status.type() == fs::file_type::not_found) {
    return {};
  }
  const fs::perms perms = status.permissions();
  // Owner bits alone decide: 0000 gives None, 0444 ReadOnly, 0600 ReadWrite.
  const Access access = (perms & fs::perms::owner_read) == fs::perms::none    ? Access::None
                        : (perms & fs::perms::owner_write) == fs::perms::none ? Access::ReadOnly
                                                                              : Access::ReadWrite;
  // Owner read is added only for the read and the exact old bits put back, so reading never
  // changes what the next comparison sees.
  fs::permissions(kRecord, fs::perms::owner_read, fs::perm_options::add, ignored);
  const auto bytes = testing_support::readFile(kRecord);
  fs::permissions(kRecord, perms, ignored);
  return {model::Record::Kind::File, bytes.value_or("<unreadable>"), access};
}

std::string SideBySide::victimChanged() const {
  const auto bytes = testing_support::readFile(kVictim);
  // A failed read also differs from "victim" and is reported.
  return bytes == "victim" ? "" : "the file a leftover pending link names was changed";
}

}  // namespace model_check
