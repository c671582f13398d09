#pragma once

// The actions on the record that the every-call fault tests play through record_driver, the
// world each plays in, and the rules a faulted run must keep: one definition for the Linux test
// (faults made by strace) and the Windows one (faults made by Win32Faults in the driver).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ChildChecks.h"
#include "platform/Subprocess.h"

namespace record_cases {

extern const std::filesystem::path kRecord;
extern const std::filesystem::path kElsewhere;  // what a dangling record link names
// The n-th name a store may write a record's pending file under (kRecord's by default).
std::string pendingName(const std::filesystem::path& record, int n);
std::string pendingName(int n);

enum class Expect {
  Restored,  // a load: the old best restored, or none
  Stored,    // a new best: the record holds the old one or the new one
  Kept,      // a slower run: the record is never made worse
  Reset,     // "has been reset" with an empty record, or "could not" with the old best
};

// What stands at the record's path before, besides the record's text.
enum class Shape {
  Plain,
  HardLinked,    // a second name beside it (written in place)
  OtherOwner,    // owned by another user, written by root (in place)
  DanglingLink,  // a link to a file not made yet, in a folder that is there
};

struct Scenario {
  const char* name;
  Shape shape = Shape::Plain;
  const char* record = "";  // the record's text before ("" with no record)
  // The record's permission bits (POSIX; a link's own); on Windows, without owner_write, it is
  // read-only.
  std::filesystem::perms mode = std::filesystem::perms::none;
  std::vector<std::string> action;
  const char* newRecord = nullptr;  // what a store writes (Expect::Stored)
  const char* shown = nullptr;      // the run's time as the result line shows it (Expect::Stored)
  Expect expect = Expect::Restored;
  bool forceInPlace = false;  // every replacing move fails (as a held record on Windows refuses)
  bool closeFolder = false;   // the data folder refuses new files (binds unprivileged; POSIX only)
  // An old file of the player's and a stale leftover at pending names, then a young one and a
  // pending link.
  bool leftovers = false;
};
PRINT_CASE_AS(Scenario, name)

extern const std::vector<Scenario> kScenarios;

// Killed on entering the call; the call failing once; every later call of its name failing (a
// read that fails for good, as a bad sector's does); every later call on the files failing.
enum class FaultKind { Kill, Once, SameCallsFromThenOn, FromThenOn };
inline constexpr FaultKind kFaultKinds[] = {FaultKind::Kill, FaultKind::Once,
                                            FaultKind::SameCallsFromThenOn, FaultKind::FromThenOn};
// FailKindAfter: that call's kind fails from then on; FailAllAfter: every later call does.
const char* kindName(FaultKind kind);

struct Played {
  bool killed = false;  // ended at the faulted call
  bool ended = false;   // exit status 0
  std::string failure;  // how it ended otherwise
  std::vector<std::string> chat;
  std::string best;  // the all-time best it ended with
};
[[nodiscard]] Played played(const host::SubprocessResult& result);

// What is kept of the record besides its bytes: its permission bits (POSIX), its attributes
// (Windows), as text.
[[nodiscard]] std::string recordMode();

// What a file that replaced the record would not keep: its names, and its owner (POSIX).
struct Identity {
  unsigned long links = 0;
  unsigned long owner = 0;
  unsigned long group = 0;
  bool operator==(const Identity&) const = default;
};

// What makeWorld made that a faulted run must keep: the record's mode as recordMode() shows it,
// and its identity (none where no file is).
struct World {
  std::string mode;
  std::optional<Identity> identity;
};

// Why the scenario's shape cannot be made here (as this user, on this platform); empty when it
// can. Such a scenario is skipped with that reason.
[[nodiscard]] std::string cannotMakeHere(const Scenario& scenario);

// Makes the scenario's world in the working directory.
World makeWorld(const Scenario& scenario);

// What a faulted run left, against the rules; world is what makeWorld returned.
void judge(const Scenario& scenario, const World& world, const Played& run, FaultKind kind,
           testing_support::ChildChecks& checks);
void judgeLeftovers(const Scenario& scenario, testing_support::ChildChecks& checks);

// Runs the driver with these arguments, without a fault.
using Driver = std::function<host::SubprocessResult(const std::vector<std::string>&)>;

// After a faulted run: an ordinary store of a better best than any stores it, wherever this
// user may write the record.
void laterStoreStores(const Driver& driver, const Scenario& scenario, const World& world,
                      testing_support::ChildChecks& checks);

}  // namespace record_cases
