// A plugin that starts a thread at load and leaves it running after unload.
#include <pluginsdk/PluginModule.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
std::atomic<bool> stopping{false};

void spin() {
  while (!stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The thread runs until the module goes. Windows cannot join a thread while it unloads a
// module, so there the module stays loaded instead.
struct Worker {
  std::thread thread;
  ~Worker() {
    stopping = true;
    if (thread.joinable()) {
      thread.join();
    }
  }
};
Worker worker;

class ThreadingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    static bool started = false;
    if (std::exchange(started, true)) {
      return;
    }
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&spin), &self);
    std::thread(spin).detach();
#else
    worker.thread = std::thread(spin);
#endif
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(ThreadingPlugin, "ThreadingPlugin", "1.0")
