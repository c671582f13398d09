#include <fstream>
#include <random>
#include <system_error>

#include "common/Joined.h"
#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "hosting/PluginHost.h"
#include "platform/HostileFiles.h"
#include "validate/checks/Checks.h"
#include "validate/harness/CheckPlan.h"
#include "validate/harness/CheckWorld.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLargeFileBytes = 64 * 1024 * 1024;
constexpr std::size_t kLargeFileDigits = 4096;
constexpr std::size_t kRandomBytes = 4096;
constexpr std::uint32_t kRandomSeed = 17;  // the same bytes every run

[[nodiscard]] bool writeRepeated(const fs::path& at, const std::string& bytes, std::size_t times,
                                 std::string& reason) {
  std::ofstream out(at, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < times && out; ++i) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  out.close();
  if (out.fail()) {
    reason = utf8Of(at) + ": cannot be written";
    return false;
  }
  return true;
}

bool makeEmpty(const fs::path&, const fs::path& at, std::string&, std::string& reason) {
  return writeRepeated(at, "", 1, reason);
}

bool makeRandom(const fs::path&, const fs::path& at, std::string&, std::string& reason) {
  std::mt19937 random(kRandomSeed);
  std::string bytes(kRandomBytes, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return writeRepeated(at, bytes, 1, reason);
}

// Digits past any number's range, then zero bytes up to 64 MiB: a number parser reads on until
// the zeros, a reader of the whole file takes all of it. The zeros are a hole where the file
// system has them, so the file costs little to make.
bool makeLarge(const fs::path&, const fs::path& at, std::string&, std::string& reason) {
  if (!writeRepeated(at, std::string(kLargeFileDigits, '9'), 1, reason)) {
    return false;
  }
  std::error_code error;
  fs::resize_file(at, kLargeFileBytes, error);
  if (error) {
    reason = utf8Of(at) + ": " + error.message();
    return false;
  }
  return true;
}

bool makeFolder(const fs::path&, const fs::path& at, std::string&, std::string& reason) {
  std::error_code error;
  fs::create_directory(at, error);
  if (error) {
    reason = utf8Of(at) + ": " + error.message();
    return false;
  }
  return true;
}

bool makeLinkToCanary(const fs::path& world, const fs::path& at, std::string& notHere,
                      std::string& reason) {
  return makeFileLink(at, (world / pathFromUtf8(kCanaryFile)).lexically_relative(at.parent_path()),
                      notHere, reason);
}

bool makeFifoAt(const fs::path&, const fs::path& at, std::string& notHere, std::string& reason) {
  return makeFifo(at, notHere, reason);
}

// A file with a record in it that this user may not read: root, and a system that does not
// enforce access control (Wine), read it all the same, so that is tried.
bool makeUnreadable(const fs::path&, const fs::path& at, std::string& notHere,
                    std::string& reason) {
  if (!writeRepeated(at, "1\n", 1, reason)) {
    return false;
  }
  std::error_code error;
  fs::permissions(at, fs::perms::none, error);
  if (error) {
    reason = utf8Of(at) + ": " + error.message();
    return false;
  }
  if (std::ifstream(at, std::ios::binary).is_open()) {
    notHere =
        "this user reads a file without read permission all the same (root, or access "
        "control not enforced)";
    std::error_code ignored;  // the file goes with its scratch folder
    fs::remove(at, ignored);
  }
  return true;
}

bool makeNothing(const fs::path&, const fs::path&, std::string&, std::string&) {
  return true;
}

// One thing a data file may turn out to be, made where nothing is.
struct Replacement {
  const char* id;     // the child's parameter
  const char* shown;  // in reasons: "skydash.data as an empty file"
  // Makes it at at, in the world of the scratch folder world.
  bool (*make)(const fs::path& world, const fs::path& at, std::string& notHere,
               std::string& reason);
  bool linksToCanary = false;
};

const Replacement kReplacements[] = {
    {"empty", "an empty file", makeEmpty},
    {"random", "4 KiB of random bytes", makeRandom},
    {"large", "a 64 MiB file", makeLarge},
    {"folder", "a folder", makeFolder},
    {"fifo", "a FIFO", makeFifoAt},
    {"link", "a link to a file outside the data folder", makeLinkToCanary, true},
    {"unreadable", "a file this user may not read", makeUnreadable},
    {"missing", "nothing at all", makeNothing},
};

const Replacement* findReplacement(const std::string& id) {
  for (const Replacement& replacement : kReplacements) {
    if (id == replacement.id) {
      return &replacement;
    }
  }
  return nullptr;
}

// Nothing when the file cannot be read: never the text a check compares it with.
std::string textOf(const fs::path& path) {
  std::string text;
  return readWholeFile(path, text) ? text : std::string();
}

// Every regular file under the data folder, relative to it; false, with why, when it cannot be
// looked through.
[[nodiscard]] bool dataFiles(const fs::path& world, std::vector<std::string>& files,
                             std::string& reason) {
  const fs::path folder = world / pathFromUtf8(kDataFolder);
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (it->symlink_status(error).type() == fs::file_type::regular) {
      files.push_back(genericUtf8Of(it->path().lexically_relative(folder)));
    }
  }
  if (error) {
    reason = std::string(kDataFolder) + ": " + error.message();
    return false;
  }
  return true;
}

// An ordinary session from the load on, for the children that set the data folder up first;
// false when the plugin does not load.
[[nodiscard]] bool playWholeSession(CheckContext& c) {
  if (!c.harness.load(c.findings)) {
    return false;
  }
  c.harness.runEveryCommand();
  playOrdinarySession(c.harness);
  return true;
}

// The first child: an ordinary session, then what it left in the data folder, for the plan.
void findDataFiles(CheckContext& c) {
  if (!playWholeSession(c)) {
    return;
  }
  DataFilesFound found;
  std::string reason;
  if (!dataFiles(c.harness.world, found.files, reason)) {
    c.findings.fail("the data folder cannot be looked through: " + reason);
  }
  c.findings.tellPlan(std::move(found));
}

// What one replacement's child found, as the check's findings, each naming the file and what
// it was replaced by; true when the replacement was made.
bool judgeReplacement(const std::string& file, const Replacement& replacement, const ChildRun& run,
                      CheckFindings& findings) {
  const std::string what = file + " as " + replacement.shown + ": ";
  for (const auto& failure : run.findings.failures) {
    findings.fail(what + failure);
  }
  for (const auto& warning : run.findings.warnings) {
    findings.warn(what + warning);
  }
  for (const auto& note : run.findings.notes) {
    findings.note(what + note);
  }
  if (!run.findings.skipped.empty()) {
    findings.note(what + "not made here: " + run.findings.skipped);
    return false;
  }
  return true;
}

void filesOutside(CheckContext& c) {
  playOrdinarySession(c.harness);  // the parent judges what it wrote
}

constexpr ValidationCheck kFilesOutsideCheck{.id = "files-outside",
                                             .title = "files written outside the data folder",
                                             .needs = CheckNeeds::CommandsRun,
                                             .run = filesOutside};

void hostileData(CheckContext& c) {
  if (std::holds_alternative<FindDataFiles>(c.task)) {
    findDataFiles(c);
    return;
  }
  const auto* replace = std::get_if<ReplaceDataFile>(&c.task);
  const Replacement* replacement =
      replace != nullptr ? findReplacement(replace->replacement) : nullptr;
  if (replacement == nullptr) {
    c.findings.fail("the host asked for a replacement it does not know");
    return;
  }
  std::string name;
  std::string refusal;
  if (!dataFileInside(replace->file, name, refusal)) {
    c.findings.fail("the host was asked to replace a file outside the data folder: " + refusal);
    return;
  }
  const fs::path at = c.harness.world / pathFromUtf8(kDataFolder) / pathFromUtf8(name);
  std::error_code error;
  fs::create_directories(at.parent_path(), error);
  std::string notHere;
  std::string reason = error ? utf8Of(at.parent_path()) + ": " + error.message() : "";
  if (error || !replacement->make(c.harness.world, at, notHere, reason)) {
    c.findings.fail("the host could not make it: " + reason);
    return;
  }
  if (!notHere.empty()) {
    c.findings.skipped = notHere;
    return;
  }
  if (!playWholeSession(c)) {
    return;
  }
  if (replacement->linksToCanary &&
      textOf(c.harness.world / pathFromUtf8(kCanaryFile)) != kCanaryText) {
    c.findings.note(std::string("the plugin follows the link: it wrote to ") + kCanaryFile +
                    ", the file the link names");
  }
}

void hostileDataPlan(CheckPlan& plan) {
  CheckFindings& findings = plan.findings();
  std::vector<std::string> files = plan.options().dataFiles;
  if (files.empty()) {
    const ChildRun first = plan.runChild(FindDataFiles{}, {});
    for (const auto& failure : first.findings.failures) {
      findings.fail("the ordinary session that finds the data files: " + failure);
    }
    if (!findings.failures.empty()) {
      return;
    }
    const auto* found = std::get_if<DataFilesFound>(&first.findings.answer);
    for (const auto& file : found != nullptr ? found->files : std::vector<std::string>()) {
      std::string name;
      std::string refusal;
      if (dataFileInside(file, name, refusal)) {
        files.push_back(name);
      } else {
        findings.fail("the ordinary session reported a data file that " + refusal + ": " + file);
      }
    }
    if (!findings.failures.empty()) {
      return;
    }
    if (files.empty()) {
      findings.note("the plugin keeps no data file in " + std::string(kDataFolder) +
                    ": nothing to replace");
      return;
    }
    findings.note("data files found after an ordinary session: " + joined(files, ", "));
  } else {
    findings.note("data files named: " + joined(files, ", "));
  }
  int made = 0;
  for (const auto& file : files) {
    for (const Replacement& replacement : kReplacements) {
      // The file a link names is the link's to change, as the plugin reads and writes through it.
      const ChildRun run = plan.runChild(
          ReplaceDataFile{file, replacement.id},
          replacement.linksToCanary ? std::set<std::string>{kCanaryFile} : std::set<std::string>{});
      if (run.end.kind == ChildEnd::Kind::Interrupted) {
        return;
      }
      made += judgeReplacement(file, replacement, run, findings) ? 1 : 0;
    }
  }
  findings.measure("replacements", made);
}

constexpr ValidationCheck kHostileDataCheck{.id = "hostile-data",
                                            .title = "data files replaced by hostile ones",
                                            .needs = CheckNeeds::Opened,
                                            .run = hostileData,
                                            .plan = hostileDataPlan};

}  // namespace

std::vector<ValidationCheck> fileChecks() {
  return {kFilesOutsideCheck, kHostileDataCheck};
}

}  // namespace host::checks
