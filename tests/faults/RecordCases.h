#pragma once

// The actions on the record that the every-call fault tests play through record_driver, the
// world each plays in, and the rules a faulted run must keep: one definition for the Linux test
// (faults made by strace) and the Windows one (faults made by Win32Faults in the driver).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ChildChecks.h"
#include "platform/Subprocess.h"

namespace record_cases {

extern const std::filesystem::path kRecord;
std::string pendingName(int n);  // the n-th name a store may write its pending file under

enum class Expect {
  Restored,  // a load: the old best restored, or none
  Stored,    // a new best: the record holds the old one or the new one
  Kept,      // a slower run: the record is never made worse
  Reset,     // "has been reset" with an empty record, or "could not" with the old best
};

struct Scenario {
  const char* name;
  const char* record;  // the record's text before
  // The record's permission bits (POSIX); on Windows, without owner_write, it is read-only.
  std::filesystem::perms mode;
  std::vector<std::string> action;
  const char* newRecord;  // what a store writes (Expect::Stored)
  const char* shown;      // the run's time as the result line shows it (Expect::Stored)
  Expect expect;
  bool forceInPlace;  // every replacing move fails (as a held record on Windows refuses)
  bool closeFolder;   // the data folder refuses new files (binds unprivileged; POSIX only)
  bool leftovers;     // a stale pending file, a young one and a pending link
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

// Makes the scenario's world in the working directory; returns the record's mode as made.
std::string makeWorld(const Scenario& scenario);

// What a faulted run left, against the rules; mode is what makeWorld returned.
void judge(const Scenario& scenario, const std::string& mode, const Played& run, FaultKind kind,
           testing_support::ChildChecks& checks);
void judgeLeftovers(const Scenario& scenario, testing_support::ChildChecks& checks);

// Runs the driver with these arguments, without a fault.
using Driver = std::function<host::SubprocessResult(const std::vector<std::string>&)>;

// After a faulted run: an ordinary store of a better best than any stores it, wherever this
// user may write the record.
void laterStoreStores(const Driver& driver, const Scenario& scenario, const std::string& mode,
                      testing_support::ChildChecks& checks);

}  // namespace record_cases
