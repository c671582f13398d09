// A correct plugin with a thread of its own: started in onLoad, stopped and joined in onUnload.
// The thread never calls the host; it allocates in a loop, as a worker that builds something
// for the game's thread would, and on POSIX it reads a device too (Windows counts file
// operations for the whole process only: see quiet-events). Its handler allocates nothing and
// touches no file. The validator must pass it.
#include <pluginsdk/PluginModule.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pluginsdk/GameWrapper.h>

namespace {

class JoinedWorkerPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    if (!worker_.joinable()) {
      stopping_ = false;
      worker_ = std::thread([this] { work(); });
    }
    gameHandle->HookEvent("Function TestModule.WorkerCollision",
                          [this](const std::string&) { contacts_.fetch_add(1); });
  }

  void onUnload() override {
    stopping_ = true;
    if (worker_.joinable()) {
      worker_.join();
    }
  }

  ~JoinedWorkerPlugin() { onUnload(); }

 private:
  void work() {
#if defined(_WIN32)
    std::FILE* device = nullptr;
#else
    std::FILE* device = std::fopen("/dev/zero", "rb");
    if (device != nullptr) {
      std::setvbuf(device, nullptr, _IONBF, 0);  // each read a read of the system's
    }
#endif
    char bytes[16];
    std::vector<std::unique_ptr<std::string>> kept;
    for (unsigned long round = 0; !stopping_; ++round) {
      if (device != nullptr && std::fread(bytes, 1, sizeof bytes, device) != sizeof bytes) {
        std::fclose(std::exchange(device, nullptr));
      }
      kept.push_back(std::make_unique<std::string>(64, static_cast<char>('a' + round % 26)));
      if (kept.size() > 32) {
        kept.erase(kept.begin());
      }
      if (round % 64 == 0) {
        std::this_thread::yield();
      }
    }
    if (device != nullptr) {
      std::fclose(device);
    }
  }

  std::atomic<bool> stopping_{false};
  std::atomic<long> contacts_{0};
  std::thread worker_;
};

}  // namespace

CORVANE_PLUGIN_MODULE(JoinedWorkerPlugin, "JoinedWorkerPlugin", "1.0")
