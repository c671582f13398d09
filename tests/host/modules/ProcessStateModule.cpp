// A plugin that changes one thing of the process's state in onLoad and leaves it so, chosen when
// the module is built (LEAVE): the C++ global locale, the C locale, signal handlers, the working
// directory, the umask, the environment, the rounding mode, flush-to-zero, or on Windows its own
// state (the error mode, the unhandled exception filter, the DLL directory). LEAVE_NOTHING
// changes all of them and puts each back in onUnload, as a plugin that needs them should.
#include <pluginsdk/PluginModule.h>

#include <cfenv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include <pluginsdk/GameWrapper.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#define LEAVE_CPP_LOCALE 1
#define LEAVE_C_LOCALE 2
#define LEAVE_SIGNALS 3
#define LEAVE_WORKING_DIRECTORY 4
#define LEAVE_UMASK 5
#define LEAVE_ENVIRONMENT 6
#define LEAVE_ROUNDING 7
#define LEAVE_FLUSH_TO_ZERO 8
#define LEAVE_NOTHING 9
#define LEAVE_WINDOWS_STATE 10

// The build names the variant (LEAVE=LEAVE_UMASK); a name not defined above would read as 0.
#if !(LEAVE >= LEAVE_CPP_LOCALE && LEAVE <= LEAVE_WINDOWS_STATE)
#error "LEAVE names no variant of this module"
#endif

namespace {

constexpr char kVariable[] = "PROCESS_STATE_MODULE_TRACE";

struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

[[maybe_unused]] void onSignal(int) {}

#if defined(_WIN32)
[[maybe_unused]] LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
  return EXCEPTION_CONTINUE_SEARCH;
}
#endif

[[maybe_unused]] int setUmask(int mask) {
#if defined(_WIN32)
  return _umask(mask);
#else
  return static_cast<int>(umask(static_cast<mode_t>(mask)));
#endif
}

[[maybe_unused]] void setVariable(const char* value) {
#if defined(_WIN32)
  _putenv_s(kVariable, value);  // "" removes it
#else
  if (*value == '\0') {
    unsetenv(kVariable);
  } else {
    setenv(kVariable, value, 1);
  }
#endif
}

class ProcessStatePlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.ProcessStateEvent", [](const std::string&) {});
#if LEAVE == LEAVE_CPP_LOCALE || LEAVE == LEAVE_NOTHING
    locale_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
#endif
#if LEAVE == LEAVE_C_LOCALE || LEAVE == LEAVE_NOTHING
    // The names a comma-decimal locale goes by on Linux and on Windows.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        break;
      }
    }
#endif
#if LEAVE == LEAVE_SIGNALS || LEAVE == LEAVE_NOTHING
    interrupt_ = std::signal(SIGINT, onSignal);
    segmentation_ = std::signal(SIGSEGV, onSignal);
#endif
#if LEAVE == LEAVE_WORKING_DIRECTORY || LEAVE == LEAVE_NOTHING
    std::error_code ignored;  // in its data folder already after the first load
    std::filesystem::current_path("corvane/data", ignored);
#endif
#if LEAVE == LEAVE_UMASK || LEAVE == LEAVE_NOTHING
    const int mask = setUmask(0);
    umask_ = mask;
    setUmask(mask == 027 ? 077 : 027);
#endif
#if LEAVE == LEAVE_ENVIRONMENT || LEAVE == LEAVE_NOTHING
    setVariable("on");
#endif
#if (LEAVE == LEAVE_FLUSH_TO_ZERO || LEAVE == LEAVE_NOTHING) && defined(_MM_FLUSH_ZERO_ON)
    csr_ = _mm_getcsr();
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
#endif
#if LEAVE == LEAVE_ROUNDING || LEAVE == LEAVE_NOTHING
    std::fesetround(FE_UPWARD);
#endif
#if LEAVE == LEAVE_WINDOWS_STATE && defined(_WIN32)
    SetErrorMode(GetErrorMode() ^ SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
    SetDllDirectoryW(L"C:\\");
#endif
  }

  void onUnload() override {
#if LEAVE == LEAVE_NOTHING
    std::locale::global(locale_);
    std::setlocale(LC_ALL, cLocale_.c_str());
    std::signal(SIGINT, interrupt_);
    std::signal(SIGSEGV, segmentation_);
    std::filesystem::current_path(workingDirectory_);
    setUmask(umask_);
    setVariable("");
#if defined(_MM_FLUSH_ZERO_ON)
    _mm_setcsr(csr_);
#endif
    std::fesetround(rounding_);
#endif
  }

 private:
  // What onLoad found, for onUnload to put back; only LEAVE_NOTHING puts anything back.
  [[maybe_unused]] std::locale locale_;
  [[maybe_unused]] std::string cLocale_ = std::setlocale(LC_ALL, nullptr);
  [[maybe_unused]] void (*interrupt_)(int) = SIG_DFL;
  [[maybe_unused]] void (*segmentation_)(int) = SIG_DFL;
  [[maybe_unused]] std::filesystem::path workingDirectory_ = std::filesystem::current_path();
  [[maybe_unused]] int umask_ = 0;
  [[maybe_unused]] int rounding_ = std::fegetround();
  [[maybe_unused]] unsigned csr_ = 0;
};

}  // namespace

CORVANE_PLUGIN_MODULE(ProcessStatePlugin, "ProcessStatePlugin", "1.0")
