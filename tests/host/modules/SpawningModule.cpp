// A plugin that starts a process at load and leaves it running, and records its id and the
// line /proc gives of it (which holds its start time, so that a test does not take a later
// process of the same id for it) in the file CORVANE_TEST_SPAWNED names. POSIX only: on Windows
// a check's job object holds what it starts.
#include <pluginsdk/PluginModule.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {
class SpawningPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) {
        pause();
      }
    }
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(child) + "/stat"), stat);
    if (const char* record = std::getenv("CORVANE_TEST_SPAWNED")) {
      if (std::FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%d %s\n", static_cast<int>(child), stat.c_str());
        std::fclose(file);
      }
    }
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(SpawningPlugin, "SpawningPlugin", "1.0")
