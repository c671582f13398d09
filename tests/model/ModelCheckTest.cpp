// Long random practice sessions played on the built module through the stand-in host and on the
// reference model side by side: after every step the chat lines and the record must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "ChildProcess.h"
#include "PluginHost.h"
#include "ProgramFiles.h"
#include "Session.h"
#include "Skydash.h"
#include "TimerModel.h"
#include "WorkDir.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace host;
using namespace skydash;

namespace fs = std::filesystem;

namespace {

const fs::path kRecord = RECORD_PATH;

// --- actions ---------------------------------------------------------------------------------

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

const std::vector<std::string> kRecordTexts = {
    "1.5",     "2",         "abc",  "",      "  2.25\n", "-1", "-0.5", "0",     "1e39",
    "2.25end", "7.25 laps", "+.75", "\t3e0", "1.2.3",    "e5", "-",    "0.001", "12345678"};

const std::vector<std::vector<std::string>> kWordLists = {
    {}, {"now"}, {"", "\n"}, std::vector<std::string>(300, "word")};

// What an earlier store may have left at the pending file's name.
const std::vector<std::string> kLeftoverKinds = {"file", "folder", "link"};

float pick(std::mt19937_64& random, const std::vector<float>& values) {
  return values[random() % values.size()];
}

Action randomAction(std::mt19937_64& random) {
  using K = Action::Kind;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const unsigned roll = static_cast<unsigned>(random() % 100);
  Action a{K::Jump};
  if (roll < 14) {
    a.kind = K::Attempt;
    a.value = pick(random, {0.0f, 0.5f, 1.25f, 2.0f, 2.5f, 3.0f, 2.75f, 1.9375f});
  } else if (roll < 30) {
    a.kind = K::Car;
    a.value =
        pick(random, {17.0f, 17.0f, 17.0f, 2000.0f, 2000.0f, 2044.0f, 500.0f, -3.0f, 17.1f,
                      std::nextafter(17.1f, 0.0f), 1968.0f, std::nextafter(1968.0f, 3000.0f), nan});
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
    a.variant = static_cast<int>(random() % 4 != 0);
  } else if (roll < 74) {
    a.kind = K::NoCar;
  } else if (roll < 80) {
    a.kind = K::Toggle;
    a.variant = static_cast<int>(random() % kWordLists.size());
  } else if (roll < 83) {
    a.kind = K::Reset;
    a.variant = static_cast<int>(random() % kWordLists.size());
  } else if (roll < 85) {
    a.kind = std::vector<K>{K::Unload, K::Load, K::Reload, K::Reload}[random() % 4];
  } else if (roll < 91) {
    a.kind = K::WriteRecord;
    a.variant = static_cast<int>(random() % kRecordTexts.size());
  } else if (roll < 98) {
    a.kind = std::vector<K>{K::DeleteRecord,       K::RecordReadOnly,     K::RecordWritable,
                            K::RecordUnreadable,   K::RecordToFolder,     K::DataFolderReadOnly,
                            K::DataFolderWritable, K::DataFolderWritable, K::LeftoverPending,
                            K::RecordWritable}[random() % 10];
    a.variant = static_cast<int>(random() % 3);
  } else {
    a.kind = random() % 2 ? K::RemoveDataFolder : K::CreateDataFolder;
  }
  return a;
}

// A session script line where the host has one, a comment for changes to the files.
std::string describe(const Action& a) {
  using K = Action::Kind;
  std::ostringstream text;
  switch (a.kind) {
    case K::Freeplay:
      text << "freeplay " << (a.variant ? "on" : "off");
      break;
    case K::Car:
      text << "car " << a.value;
      break;
    case K::NoCar:
      text << "car none";
      break;
    case K::Wait:
      text << "wait " << a.value;
      break;
    case K::ClockBack:
      text << "# the clock goes back " << a.value << " s";
      break;
    case K::Jump:
      text << "jump";
      break;
    case K::Collide:
      text << "collide";
      break;
    case K::Attempt:
      text << "attempt " << a.value;
      break;
    case K::Toggle:
      text << "toggle_on_off  # " << kWordLists[a.variant].size() << " words";
      break;
    case K::Reset:
      text << "reset_all_time_best  # " << kWordLists[a.variant].size() << " words";
      break;
    case K::Unload:
      text << "unload";
      break;
    case K::Load:
      text << "load";
      break;
    case K::Reload:
      text << "reload";
      break;
    case K::WriteRecord:
      text << "# record := \"" << kRecordTexts[a.variant] << "\"";
      break;
    case K::DeleteRecord:
      text << "# record deleted";
      break;
    case K::RecordReadOnly:
      text << "# record made read-only";
      break;
    case K::RecordWritable:
      text << "# record made writable";
      break;
    case K::RecordUnreadable:
      text << "# record made unreadable";
      break;
    case K::RecordToFolder:
      text << "# record replaced by a folder";
      break;
    case K::DataFolderReadOnly:
      text << "# data folder made read-only";
      break;
    case K::DataFolderWritable:
      text << "# data folder made writable";
      break;
    case K::LeftoverPending:
      text << "# a pending file left over (" << kLeftoverKinds[a.variant] << ")";
      break;
    case K::RemoveDataFolder:
      text << "# data folder removed";
      break;
    case K::CreateDataFolder:
      text << "# data folder created";
      break;
  }
  return text.str();
}

// --- the two sides ---------------------------------------------------------------------------

// Windows keeps only a read-only attribute: a file cannot be made unreadable, nor a folder
// closed to new files.
#if defined(_WIN32)
constexpr bool kFullPermissionBits = false;
#else
constexpr bool kFullPermissionBits = true;
#endif

const fs::path kPending = std::string(RECORD_PATH) + PENDING_RECORD_SUFFIX;
const fs::path kVictim = "victim";  // what a leftover pending link names

class SideBySide {
 public:
  // module: the built one, or a copy an unprivileged user can read.
  explicit SideBySide(const fs::path& module) {
    fs::create_directories(kRecord.parent_path());
    world_.permissionsBind = testing_support::readOnlyFilesBindHere();
    testing_support::writeFile(kVictim, "victim");
    game_.setChatObserver([this](const standin::ChatMessage& message) {
      chat_.push_back(message.sender == "CORVANE" ? message.text
                                                  : "[" + message.sender + "] " + message.text);
    });
    std::string error;
    if (!host_.openModule(module, error)) {
      failure_ = "cannot open the module: " + error;
      return;
    }
    std::vector<std::string> ignored;
    load(ignored);
  }
  ~SideBySide() {
    host_.closeModule();
    std::error_code ignored;
    fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
    fs::permissions(kRecord, fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  // Carries out the action on both sides; the empty string when they agree afterwards.
  std::string step(const Action& a) {
    if (!failure_.empty()) {
      return failure_;
    }
    chat_.clear();
    std::vector<std::string> expected;
    std::string mismatch;
    apply(a, expected, mismatch);
    if (!mismatch.empty()) {
      return mismatch;
    }
    if (chat_ != expected) {
      return "chat differs: plugin " + join(chat_) + ", model " + join(expected);
    }
    for (const auto& line : chat_) {
      reportedRuns += line.starts_with("Time to ceiling: ") ? 1 : 0;
    }
    const model::Record actual = readRecord();
    if (!(actual == world_.record) || actual.kind != world_.record.kind) {
      return "record differs: plugin " + show(actual) + ", model " + show(world_.record);
    }
    if (std::string changed = victimChanged(); !changed.empty()) {
      return changed;
    }
    recordChanges += actual == lastRecord_ ? 0 : 1;
    lastRecord_ = actual;
    return {};
  }

  bool permissionsBind() const { return world_.permissionsBind; }

  // What a session exercised, to show that it was not idle.
  long reportedRuns = 0;
  long recordChanges = 0;

 private:
  void load(std::vector<std::string>& expected) {
    std::string error;
    if (!host_.load(error)) {
      failure_ = "cannot load: " + error;
    }
    timer_.load(expected);
  }

  void apply(const Action& a, std::vector<std::string>& expected, std::string& mismatch) {
    using K = Action::Kind;
    std::error_code ignored;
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
        // From the floor to the ceiling in that time, as the host's attempt does it.
        for (const Action& part : {Action{K::Car, 17.0f}, Action{K::Jump}, Action{K::Wait, a.value},
                                   Action{K::Car, 2044.0f}, Action{K::Collide}}) {
          apply(part, expected, mismatch);
        }
        break;
      case K::Toggle:
      case K::Reset: {
        const bool toggle = a.kind == K::Toggle;
        const bool ran = game_.runCommand(toggle ? "toggle_on_off" : "reset_all_time_best",
                                          kWordLists[a.variant]);
        const bool modelRan = toggle ? timer_.toggle(expected) : timer_.reset(expected);
        if (ran != modelRan) {
          mismatch = std::string("the command ") + (ran ? "ran" : "did not run") +
                     " but the model says otherwise";
        }
        break;
      }
      case K::Unload:
      case K::Load:
      case K::Reload:
        if (a.kind != K::Load && host_.isLoaded()) {
          host_.unload();
          timer_.unload(expected);
        }
        if (a.kind != K::Unload && !host_.isLoaded()) {
          load(expected);
        }
        break;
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
        if (world_.record.kind == model::Record::Kind::File &&
            !(a.kind == K::RecordUnreadable && !kFullPermissionBits)) {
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
        if (world_.dataFolder && kFullPermissionBits) {
          world_.dataFolderWritable = a.kind == K::DataFolderWritable;
          restoreFolderPermissions();
        }
        break;
      case K::LeftoverPending:
        if (world_.dataFolder) {
          asFolderOwner([&a] { leavePendingBehind(kLeftoverKinds[a.variant]); });
        }
        break;
      case K::RemoveDataFolder:
        asFolderOwner(removeRecord);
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
    }
  }

  static fs::perms permissionsFor(model::Record::Access access) {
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

  // Changes made in the data folder by its owner, whatever the folder's permission bits.
  template <typename Change>
  void asFolderOwner(Change change) {
    std::error_code ignored;
    fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
    change();
    restoreFolderPermissions();
  }

  void restoreFolderPermissions() {
    std::error_code ignored;
    fs::permissions(kRecord.parent_path(),
                    world_.dataFolderWritable ? fs::perms::owner_all
                                              : fs::perms::owner_read | fs::perms::owner_exec,
                    ignored);
  }

  static void leavePendingBehind(const std::string& kind) {
    std::error_code ignored;
    fs::remove_all(kPending, ignored);
    if (kind == "folder") {
      fs::create_directory(kPending, ignored);
    } else if (kind == "link") {
      fs::create_symlink(fs::absolute(kVictim), kPending, ignored);
    } else {
      testing_support::writeFile(kPending, "left over");
    }
  }

  // Windows deletes no read-only file: the record is made writable first.
  static void removeRecord() {
    std::error_code ignored;
    fs::permissions(kRecord, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(kRecord, ignored);
  }

  model::Record readRecord() const {
    using Access = model::Record::Access;
    std::error_code ignored;
    const auto status = fs::symlink_status(kRecord, ignored);
    if (status.type() == fs::file_type::directory) {
      return {model::Record::Kind::Folder, ""};
    }
    if (status.type() == fs::file_type::not_found) {
      return {};
    }
    const fs::perms perms = status.permissions();
    const Access access = (perms & fs::perms::owner_read) == fs::perms::none    ? Access::None
                          : (perms & fs::perms::owner_write) == fs::perms::none ? Access::ReadOnly
                                                                                : Access::ReadWrite;
    fs::permissions(kRecord, fs::perms::owner_read, fs::perm_options::add, ignored);
    const auto bytes = testing_support::readFile(kRecord);
    fs::permissions(kRecord, perms, ignored);
    return {model::Record::Kind::File, bytes.value_or("<unreadable>"), access};
  }

  // A leftover pending link is never written through.
  std::string victimChanged() const {
    const auto bytes = testing_support::readFile(kVictim);
    return bytes == "victim" ? "" : "the file a leftover pending link names was changed";
  }

  static std::string join(const std::vector<std::string>& lines) {
    std::string text = "[";
    for (const auto& line : lines) {
      text += (text.size() > 1 ? ", \"" : "\"") + line + "\"";
    }
    return text + "]";
  }
  static std::string show(const model::Record& r) {
    switch (r.kind) {
      case model::Record::Kind::Missing:
        return "no record";
      case model::Record::Kind::Folder:
        return "a folder";
      case model::Record::Kind::File:
        break;
    }
    using Access = model::Record::Access;
    return "\"" + r.bytes + "\"" +
           (r.access == Access::ReadOnly ? " (read-only)"
            : r.access == Access::None   ? " (unreadable)"
                                         : "");
  }

  testing_support::ScopedWorkDir dir_;
  standin::SimGame game_;
  PluginHost host_{game_};
  model::World world_;
  model::Timer timer_{world_};
  std::vector<std::string> chat_;
  std::string failure_;
  model::Record lastRecord_;
};

// Plays the actions on fresh sides; the step and reason of the first disagreement, if any.
struct Disagreement {
  std::size_t step;
  std::string reason;
};

std::optional<Disagreement> play(const fs::path& module, const std::vector<Action>& actions,
                                 bool report = false) {
  SideBySide sides(module);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (std::string reason = sides.step(actions[i]); !reason.empty()) {
      return Disagreement{i, reason};
    }
  }
  if (report) {
    std::cout << "[ model    ]   agreed: " << sides.reportedRuns << " runs reported, "
              << sides.recordChanges << " record changes; permission bits "
              << (sides.permissionsBind() ? "bind" : "do not bind (root)") << std::endl;
  }
  return std::nullopt;
}

// The shortest sequence found that still disagrees: drops ever smaller chunks while it does.
std::vector<Action> shrink(const fs::path& module, std::vector<Action> actions) {
  int replays = 0;
  for (std::size_t chunk = actions.size() / 2; chunk >= 1 && replays < 4000; chunk /= 2) {
    for (std::size_t start = 0; start + chunk <= actions.size() && replays < 4000;) {
      std::vector<Action> candidate(actions.begin(), actions.begin() + start);
      candidate.insert(candidate.end(), actions.begin() + start + chunk, actions.end());
      ++replays;
      if (auto found = play(module, candidate)) {
        candidate.resize(found->step + 1);
        actions = std::move(candidate);
      } else {
        start += chunk;
      }
    }
  }
  return actions;
}

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Plays the sessions; the empty string when all agreed, else what the first disagreement was.
std::string playRandomSessions(const fs::path& module) {
  // SKYDASH_MODEL_SEED replays one seed; SKYDASH_MODEL_FIRST_SEED fixes where the sessions'
  // seeds start (so that a rerun plays the same ones); SKYDASH_MODEL_STEPS sets each session's
  // length.
  const bool replaying = std::getenv("SKYDASH_MODEL_SEED") != nullptr;
  const std::uint64_t firstSeed = environmentNumber(
      "SKYDASH_MODEL_SEED", environmentNumber("SKYDASH_MODEL_FIRST_SEED", std::random_device{}()));
  const std::uint64_t sessions = replaying ? 1 : environmentNumber("SKYDASH_MODEL_SESSIONS", 10);
  const std::uint64_t steps = environmentNumber("SKYDASH_MODEL_STEPS", 10000);
  for (std::uint64_t seed = firstSeed; seed < firstSeed + sessions; ++seed) {
    std::cout << "[ model    ] seed " << seed << ", " << steps << " steps" << std::endl;
    std::mt19937_64 random(seed);
    std::vector<Action> actions;
    for (std::uint64_t i = 0; i < steps; ++i) {
      actions.push_back(randomAction(random));
    }
    const auto found = play(module, actions, /*report=*/true);
    if (!found) {
      continue;
    }
    actions.resize(found->step + 1);
    const std::vector<Action> shortest = shrink(module, actions);
    const auto why = play(module, shortest);
    std::ostringstream report;
    report << "seed " << seed << " disagrees at step " << found->step + 1 << ": " << found->reason
           << "\nreplay with SKYDASH_MODEL_SEED=" << seed << "\nshortest sequence ("
           << shortest.size() << " steps, after a load in free practice, car on the floor, clock "
           << "at 0), ending in: " << (why ? why->reason : "(no longer disagrees)") << "\n";
    for (const auto& action : shortest) {
      report << "  " << describe(action) << "\n";
    }
    return report.str();
  }
  return {};
}

TEST(ModelCheck, RandomSessionsAgreeWithTheModel) {
  const fs::path module = builtModule("skydash");
#if !defined(_WIN32)
  // Root ignores permission bits: play as an unprivileged user, so that a read-only record
  // binds, from a copy of the module that such a user can read.
  if (geteuid() == 0) {
    const fs::path copies = testing_support::makeTempDir("skydash-model-module");
    const fs::path copy = copies / module.filename();
    fs::copy_file(module, copy);
    fs::permissions(copies, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const auto outcome =
        testing_support::runUnprivilegedInChild([&copy] { return playRandomSessions(copy); });
    fs::remove_all(copies);
    if (outcome.kind != testing_support::ChildOutcome::Kind::Skipped) {
      EXPECT_EQ(outcome.kind, testing_support::ChildOutcome::Kind::Passed) << outcome.message;
      return;
    }
    std::cout << "[ model    ] as root (" << outcome.message << ")" << std::endl;
  }
#endif
  EXPECT_EQ(playRandomSessions(module), "");
}

// The model's own rules for the record's text, against the examples the rules give.
TEST(ModelRules, RecordTextReadsAsTheRulesSay) {
  EXPECT_EQ(model::parseRecordText("  1.5\n"), 1.5f);
  EXPECT_EQ(model::parseRecordText("2.25 abc"), 2.25f);
  EXPECT_EQ(model::parseRecordText("2.25end"), std::nullopt);
  EXPECT_EQ(model::parseRecordText("abc"), std::nullopt);
  EXPECT_EQ(model::parseRecordText("1e39"), std::nullopt);
  EXPECT_EQ(model::parseRecordText(""), std::nullopt);
  EXPECT_EQ(model::recordText(2.3456789f), "2.34568");
  EXPECT_EQ(model::recordText(1234567.0f), "1.23457e+06");
  EXPECT_EQ(model::seconds(0.0100001f), "0.010");
  EXPECT_EQ(model::seconds(-0.004f), "0.0000");
}

}  // namespace
