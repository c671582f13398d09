// Every check's folders go with its validation, however it ends: a validation of the timer killed
// outright (SIGKILL to the host and every process under it) while the check runs, at each of the
// check's children in turn, leaves folders that the next ordinary validation removes, and one
// that runs to its end leaves none. The checks come from the registry: a new check is tried with
// no change here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Utf8Path.h"
#include "platform/Subprocess.h"
#include "validate/CheckRegistry.h"

#if defined(KILL_POINT_LIBRARY)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace host;
namespace fs = std::filesystem;
using testing_support::readFile;

namespace {

// A check's id as a case name: memory-errors is MemoryErrors.
std::string caseName(const std::string& id) {
  std::string name;
  bool upper = true;
  for (const char c : id) {
    if (c == '-') {
      upper = true;
    } else {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return name;
}

std::vector<std::string> registeredIds() {
  std::vector<std::string> ids;
  for (const ValidationCheck& check : validationChecks()) {
    ids.push_back(check.id);
  }
  return ids;
}

#if defined(KILL_POINT_LIBRARY)
// A fresh folder that is the temporary folder of this process and the hosts it starts while this
// object lives.
class PrivateTemp {
 public:
  PrivateTemp() : folder_(testing_support::madeScratch("killed-check-temp")) {
    if (const char* was = std::getenv("TMPDIR"); was != nullptr) {
      was_ = was;
    }
    setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  ~PrivateTemp() {
    if (was_) {
      setenv("TMPDIR", was_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;

  // What is in it, one name a line.
  std::string leftovers() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      names += utf8Of(entry.path().filename()) + "\n";
    }
    return names;
  }

 private:
  ScratchFolder folder_;
  std::optional<std::string> was_;
};

// The validation's arguments for the check alone, as cheap as its options make it.
std::vector<std::string> validationOf(const std::string& id) {
  return {"--validate", "--timeout",       "60",  "--check",
          id,           "--session-steps", "200", utf8Of(builtModule("skydash"))};
}

// The processes under root, as /proc/PID/stat tells their parents, root first.
std::vector<pid_t> processTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = readFile(entry.path() / "stat").value_or("");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stoi(name)));
  }
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) {
      tree.push_back(it->second);
    }
  }
  return tree;
}

// Whether the process is gone, or ended and waiting to be reaped.
bool isGone(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd == std::string::npos || stat.compare(nameEnd, 4, ") Z ") == 0;
}

// How many lines the file holds.
std::size_t linesIn(const fs::path& file) {
  const std::string text = readFile(file).value_or("");
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A validation run with the kill point preloaded, stopped at the check's process number stopAt.
class StoppedValidation {
 public:
  StoppedValidation(const std::string& id, std::size_t stopAt, const fs::path& log) {
    std::vector<std::string> texts = {utf8Of(builtProgram("corvane-host"))};
    for (const std::string& argument : validationOf(id)) {
      texts.push_back(argument);
    }
    std::vector<std::string> environment = {"LD_PRELOAD=" KILL_POINT_LIBRARY,
                                            "CORVANE_TEST_KILL_POINT_LOG=" + log.string(),
                                            "CORVANE_TEST_KILL_AT=" + std::to_string(stopAt)};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      environment.emplace_back(*variable);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto* list : {&texts, &environment}) {
      auto& pointers = list == &texts ? argv : envp;
      for (std::string& text : *list) {
        pointers.push_back(text.data());
      }
      pointers.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~StoppedValidation() {
    if (!reaped_ && started_) {
      (void)killTree();  // a failed test leaves no process behind; its failure is said already
    }
  }
  StoppedValidation(const StoppedValidation&) = delete;
  StoppedValidation& operator=(const StoppedValidation&) = delete;

  bool started() const { return started_; }

  // Waits until the log holds lines lines (the stopped process counted itself) or the host has
  // ended by itself (exitStatus), up to 120 s; true in the first case.
  [[nodiscard]] bool reached(const fs::path& log, std::size_t lines) {
    for (int i = 0; i < 12000; ++i) {
      if (linesIn(log) >= lines) {
        return true;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The host's exit status once it ended by itself; -1 before, or when it was killed.
  int exitStatus() const { return exitStatus_; }

  // SIGKILL to the host and every process under it, then waits until all of them are gone; false
  // when one is still there after 20 s.
  [[nodiscard]] bool killTree() {
    const std::vector<pid_t> tree = processTree(pid_);
    for (const pid_t pid : tree) {
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    for (int i = 0; i < 2000; ++i) {
      if (std::all_of(tree.begin() + 1, tree.end(), isGone)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  bool reaped_ = false;
  int exitStatus_ = -1;
};
#endif

class CheckKilled : public testing::TestWithParam<std::string> {};

TEST_P(CheckKilled, LeavesNoFolderAfterTheNextValidation) {
#if !defined(KILL_POINT_LIBRARY)
  GTEST_SKIP() << "a check's process is stopped at a chosen child by a preloaded library "
                  "(LD_PRELOAD), which this system has not; sanitizer builds leave it out too";
#else
  const std::string& id = GetParam();
  const PrivateTemp temp;
  // Beside the programs, which every check's process reaches: its /tmp may be its world's own.
  const fs::path log =
      programDirectory() / ("kill-point-" + std::to_string(getpid()) + "-" + id + ".log");
  std::size_t child = 1;
  for (; child <= 100; ++child) {
    fs::remove(log);
    StoppedValidation validation(id, child, log);
    ASSERT_TRUE(validation.started());
    if (!validation.reached(log, child)) {
      // The check ran to its end with fewer children.
      EXPECT_EQ(validation.exitStatus(), 0) << "the validation that ran to its end";
      break;
    }
    ASSERT_TRUE(validation.killTree()) << "child " << child << ": a process outlived the kill";
    EXPECT_NE(temp.leftovers(), "") << "child " << child << ": the kill left nothing to remove";
    const SubprocessResult next =
        runSubprocess(builtProgram("corvane-host"),
                      {"--validate", "--check", "record", utf8Of(builtModule("skydash"))}, 120);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(temp.leftovers(), "") << "killed at child " << child << ", then validated";
  }
  fs::remove(log);
  EXPECT_EQ(temp.leftovers(), "") << "after a validation that ran to its end";
  RecordProperty("children", static_cast<int>(child - 1));
#endif
}

INSTANTIATE_TEST_SUITE_P(Registry, CheckKilled, testing::ValuesIn(registeredIds()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
