// corvane-host at a real terminal, a pseudo-terminal, as a player types at it: the banner, the
// help, line editing and history (libedit), the messages of a prompt and the ends of a session.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "session/SessionReader.h"

using namespace host;
using testing_support::ScopedWorkDir;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // a deadline for a loaded machine

// The timer's commands, as its table gives them, in the order it registers them. Read as this
// file compiles: the table's members are the timer's code, which this program does not link.
struct TimerCommand {
  std::string_view name;
  std::string_view description;
};
constexpr auto kTimerCommands = [] {
  std::array<TimerCommand, std::size(skydash::COMMANDS)> commands{};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    commands[i] = {skydash::COMMANDS[i].name, skydash::COMMANDS[i].description};
  }
  return commands;
}();

// The banner's list of the timer's commands: "Commands: a, b."
std::string bannerCommands() {
  std::string text = "Commands: ";
  for (const TimerCommand& command : kTimerCommands) {
    text += std::string(command.name) + (&command == &kTimerCommands.back() ? "." : ", ");
  }
  return text;
}

// The host on the skydash module, its standard streams a terminal, in the working directory.
class Terminal {
 public:
  Terminal() {
    const std::string program = builtProgram("corvane-host").string();
    const std::string module = builtModule("skydash").string();
    const std::string home = std::filesystem::current_path().string();  // no ~/.editrc of ours
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      setenv("HOME", home.c_str(), 1);
      execl(program.c_str(), program.c_str(), module.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // Keys as the player presses them, once the editor reads the terminal key by key: between
  // its prompt and its first read the terminal still edits lines itself, and would take what
  // is typed as its own (a player types no faster than that).
  void type(const std::string& keys) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    termios mode{};
    while (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      (void)readSome(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    }
    ASSERT_EQ(mode.c_lflag & ICANON, 0u) << "the editor never took the terminal";
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the terminal shows until it holds text `times` times; false when it does not
  // within the deadline, or the host ends first.
  [[nodiscard]] bool shows(const std::string& text, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (occurrences(text) < times) {
      if (!readSome(deadline)) {
        return false;
      }
    }
    return true;
  }

  // Reads to the end and waits for the host: its exit status, or -1 when it ran past the
  // deadline or did not exit.
  [[nodiscard]] int exitStatus() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (readSome(deadline)) {
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd none{-1, 0, 0};
      (void)poll(&none, 1, 10);  // the host is unloading: look again shortly
    }
    if (ended != pid_ || !WIFEXITED(status)) {
      return -1;  // the destructor kills a host that did not end
    }
    status_ = WEXITSTATUS(status);
    return status_;
  }

  // Everything shown so far, its line ends as the terminal sends them ("\r\n").
  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  int occurrences(const std::string& text) const {
    int n = 0;
    for (std::size_t at = screen_.find(text); at != std::string::npos;
         at = screen_.find(text, at + text.size())) {
      ++n;
    }
    return n;
  }

  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{master_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);  // EIO once the host has ended
    if (got <= 0) {
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string screen_;
};

constexpr char kEnter[] = "\r";
constexpr char kUp[] = "\x1b[A";
constexpr char kLeft[] = "\x1b[D";
constexpr char kRight[] = "\x1b[C";
constexpr char kBackspace[] = "\x7f";
constexpr char kCtrlD[] = "\x04";
constexpr char kCtrlC[] = "\x03";

// What follows a line's answer: the next prompt.
constexpr char kPrompt[] = "\r\n> ";

TEST(HostTerminal, ABannerHelpAndEditedLinesPlayTheTimer) {
  ScopedWorkDir dir;
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.shows(std::string("[CORVANE] Skydash Loaded\r\nSkydash ")))
      << terminal.screen();
  ASSERT_TRUE(terminal.shows(" from skydash.so. " + bannerCommands() + " Type 'help' for more." +
                             std::string(kPrompt)))
      << terminal.screen();

  terminal.type(std::string("help") + kEnter);
  ASSERT_TRUE(terminal.shows("ends the session." + std::string(kPrompt))) << terminal.screen();
  for (const char* listed : {"  freeplay on|off", "  attempt SECONDS", "  help "}) {
    EXPECT_NE(terminal.screen().find(listed), std::string::npos) << listed;
  }
  for (const TimerCommand& command : kTimerCommands) {
    std::string listed =
        sessionHelpLine(std::string(command.name), std::string(command.description));
    listed.replace(listed.size() - 1, 1, "\r\n");
    EXPECT_NE(terminal.screen().find(listed), std::string::npos) << listed;
  }

  // A line typed with a slip mended by the arrow keys and a deletion, then recalled.
  terminal.type(std::string("toggle_on_off") + kEnter);
  ASSERT_TRUE(terminal.shows("[CORVANE] Skydash On" + std::string(kPrompt))) << terminal.screen();
  const std::string result =
      "Time to ceiling: 2.000 s. Best time (Session): 2.000 s. All Time "
      "Best: 2.000 s" +
      std::string(kPrompt);
  terminal.type(std::string("attempt 2x") + kLeft + kRight + kBackspace + kEnter);
  ASSERT_TRUE(terminal.shows(result)) << terminal.screen();
  terminal.type(std::string(kUp) + kEnter);
  ASSERT_TRUE(terminal.shows(result, 2)) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("\\x1b"), std::string::npos) << terminal.screen();

  // Mistakes are told without a script's place, and point at what helps.
  terminal.type(std::string("bogus") + kEnter);
  ASSERT_TRUE(
      terminal.shows("unknown command 'bogus' ('help' lists the commands)" + std::string(kPrompt)))
      << terminal.screen();
  terminal.type(std::string("unload") + kEnter);
  ASSERT_TRUE(terminal.shows("[CORVANE] Skydash Unloaded" + std::string(kPrompt)))
      << terminal.screen();
  terminal.type(std::string("toggle_on_off") + kEnter);
  ASSERT_TRUE(terminal.shows("no plugin is loaded" + std::string(kPrompt))) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("<stdin>"), std::string::npos) << terminal.screen();

  terminal.type(std::string("load") + kEnter);
  ASSERT_TRUE(terminal.shows("[CORVANE] Skydash Loaded" + std::string(kPrompt)))
      << terminal.screen();
  terminal.type(kCtrlD);
  EXPECT_EQ(terminal.exitStatus(), 0) << terminal.screen();
  // The editor shows the Ctrl-D; the unload's line starts a line of its own after it.
  EXPECT_TRUE(terminal.screen().ends_with("> ^D\r\n[CORVANE] Skydash Unloaded\r\n"))
      << terminal.screen();
}

TEST(HostTerminal, CtrlCUnloadsOnALineOfItsOwnAndExits130) {
  ScopedWorkDir dir;
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.shows("for more." + std::string(kPrompt))) << terminal.screen();
  terminal.type(std::string("toggle_on_off") + kEnter);
  ASSERT_TRUE(terminal.shows("[CORVANE] Skydash On" + std::string(kPrompt))) << terminal.screen();
  // Ctrl-C in the middle of a line, once the editor has shown what was typed (a signal drops
  // the terminal's unread input).
  terminal.type("attempt");
  ASSERT_TRUE(terminal.shows("> attempt")) << terminal.screen();
  terminal.type(kCtrlC);
  EXPECT_EQ(terminal.exitStatus(), 130) << terminal.screen();
  EXPECT_TRUE(terminal.screen().ends_with("> attempt\r\n[CORVANE] Skydash Unloaded\r\n"))
      << terminal.screen();
}

}  // namespace
