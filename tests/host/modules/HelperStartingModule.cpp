// A plugin that starts a helper at each load and never stops it: a process that leaves the
// check's process group and session (setsid) and its parent (a double fork), and sleeps long.
// The helper's first argument is what CORVANE_TEST_HELPER names (a test's mark to find it by),
// else "helper-starting-plugin". With CORVANE_TEST_HELPER_HANG set, onLoad then never returns.
// POSIX only: on Windows a check's job object holds what it starts.
#include <pluginsdk/PluginModule.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
class HelperStartingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    const char* named = std::getenv("CORVANE_TEST_HELPER");
    const char* mark = named != nullptr ? named : "helper-starting-plugin";
    const pid_t first = fork();
    if (first == 0) {
      setsid();
      if (fork() == 0) {
        execl("/bin/sleep", mark, "600", static_cast<char*>(nullptr));
      }
      _exit(0);
    }
    if (first > 0) {
      waitpid(first, nullptr, 0);
    }
    if (std::getenv("CORVANE_TEST_HELPER_HANG") != nullptr) {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    }
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(HelperStartingPlugin, "HelperStartingPlugin", "1.0")
