// A plugin that starts a process at load and leaves it running, and records its id and the
// line /proc gives of it (which holds its start time, so that a test does not take a later
// process of the same id for it) in the file CORVANE_TEST_SPAWNED names. The process records
// itself as /proc sees it: in a PID namespace of the check's own, fork's id is the namespace's,
// while /proc (the system's) gives the one a test sees. POSIX only: on Windows a check's job
// object holds what it starts.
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
    int recorded[2];
    if (pipe(recorded) != 0) {
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(recorded[0]);
      std::string stat;
      std::getline(std::ifstream("/proc/self/stat"), stat);
      if (const char* record = std::getenv("CORVANE_TEST_SPAWNED")) {
        if (std::FILE* file = std::fopen(record, "a")) {
          std::fprintf(file, "%s %s\n", stat.substr(0, stat.find(' ')).c_str(), stat.c_str());
          std::fclose(file);
        }
      }
      close(recorded[1]);  // recorded: the load goes on
      for (;;) {
        pause();
      }
    }
    close(recorded[1]);
    char end = 0;
    while (child > 0 && read(recorded[0], &end, 1) > 0) {
    }
    close(recorded[0]);
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(SpawningPlugin, "SpawningPlugin", "1.0")
