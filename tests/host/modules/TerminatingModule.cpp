// A plugin whose exception the C++ runtime cannot pass on, so it ends the process
// (std::terminate), from a place chosen when the module is built (TERMINATE_FROM): a noexcept
// function, a destructor, or a thread of its own; or a thread of its own destroyed unjoined,
// which terminates with no exception at all. All in onLoad; nothing escapes to the host.
#include <pluginsdk/PluginModule.h>

#include <stdexcept>
#include <thread>

#define TERMINATE_FROM_NOEXCEPT 1
#define TERMINATE_FROM_DESTRUCTOR 2
#define TERMINATE_FROM_THREAD 3
#define TERMINATE_FROM_UNJOINED_THREAD 4

// The build names the variant (TERMINATE_FROM=TERMINATE_FROM_THREAD); a name not defined above
// would read as 0.
#if !(TERMINATE_FROM >= TERMINATE_FROM_NOEXCEPT && TERMINATE_FROM <= TERMINATE_FROM_UNJOINED_THREAD)
#error "TERMINATE_FROM names no variant of this module"
#endif

namespace {

#if TERMINATE_FROM != TERMINATE_FROM_UNJOINED_THREAD
// Reached through a pointer, as a library call would be: the compiler sees no throw in the
// noexcept function that calls it.
void (*volatile readSettings)(const char*) = [](const char* what) {
  throw std::runtime_error(what);
};
#endif

#if TERMINATE_FROM == TERMINATE_FROM_NOEXCEPT
void loadSettings() noexcept {
  readSettings("the settings are unreadable");
}
#elif TERMINATE_FROM == TERMINATE_FROM_DESTRUCTOR
struct SettingsWriter {
  ~SettingsWriter() { readSettings("the settings cannot be saved"); }  // destructors are noexcept
};
#endif

class TerminatingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
#if TERMINATE_FROM == TERMINATE_FROM_NOEXCEPT
    loadSettings();
#elif TERMINATE_FROM == TERMINATE_FROM_DESTRUCTOR
    const SettingsWriter writer;
#elif TERMINATE_FROM == TERMINATE_FROM_THREAD
    std::thread([] { readSettings("the worker found no car"); }).join();
#elif TERMINATE_FROM == TERMINATE_FROM_UNJOINED_THREAD
    const std::thread worker([] {});
#endif
  }
};

}  // namespace

CORVANE_PLUGIN_MODULE(TerminatingPlugin, "TerminatingPlugin", "1.0")
