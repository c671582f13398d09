// corvane-host: loads a plugin module through its export boundary and plays a practice session
// against it over the simulated game, or validates the module.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <hostsdk/SimGame.h>

#include "PluginHost.h"
#include "Session.h"
#include "Validator.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// Lets the POSIX spellings below reach the C runtime's underscored functions.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// 1 when the module cannot be opened or loaded; 2 for a usage error, an unreadable script or root,
// or a session that did not complete.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: corvane-host [options] MODULE [SCRIPT]\n"
    "       corvane-host --validate MODULE\n"
    "\n"
    "Loads the plugin MODULE as the Corvane host does and plays the practice session in\n"
    "SCRIPT (standard input when it is missing or '-'), one command a line:\n"
    "  freeplay on|off        enter or leave free practice (on at the start)\n"
    "  car HEIGHT | car none  place the car at that height (17: the floor) or remove it\n"
    "  clock SECONDS          set the game clock (0 at the start)\n"
    "  wait SECONDS           advance the game clock\n"
    "  jump                   fire Function TAGame.Car_TA.OnJumpPressed\n"
    "  collide                fire Function TAGame.Car_TA.OnRigidBodyCollision\n"
    "  attempt SECONDS        jump from the floor and reach the ceiling in that time\n"
    "  load | unload | reload create and load a fresh instance, or unload it, or both\n"
    "  NAME [WORDS...]        run the plugin's console command NAME\n"
    "Blank lines and lines starting with '#' are ignored. Chat messages are printed as\n"
    "'[SENDER] TEXT'.\n"
    "\n"
    "Options:\n"
    "  --root DIR        the session's working directory (created if missing), against\n"
    "                    which the plugin's data path resolves\n"
    "  --no-data-folder  do not create the host's data folder corvane/data there\n"
    "  --trace           print every call the plugin makes into the host on standard error\n"
    "  --validate        run the validation checks on MODULE instead of a session\n"
    "  --help            print this help\n"
    "  --version         print the host's version\n";

// root and dataFolder shape the session's working directory, trace turns on call printing,
// validate selects validateModule, and positional holds MODULE and then an optional SCRIPT.
struct Options {
  std::optional<fs::path> root;
  bool dataFolder = true;
  bool trace = false;
  bool validate = false;
  std::vector<std::string> positional;
};

// Reports a usage problem on standard error and returns the status main exits with for it.
int usageError(const std::string& message) {
  std::cerr << "corvane-host: " << message << "\n"
            << "Try 'corvane-host --help'.\n";
  return kExitUsage;
}

// The class a traced call belongs to, from its operation's qualified name.
std::string_view classOf(hostsdk::HostOp op) {
  // The text before the first "::" is the class: "GameWrapper::IsInFreeplay()" gives
  // "GameWrapper". A name without "::" is returned whole, because find gives npos.
  const std::string_view name = hostsdk::hostOpName(op);
  return name.substr(0, name.find("::"));
}

int playSession(const Options& options) {
  std::error_code error;
  // Paths are made absolute before --root changes the working directory, so a relative MODULE or
  // SCRIPT still names the file the user meant.
  const fs::path module = fs::absolute(options.positional[0], error);
  const bool fromStdin = options.positional.size() < 2 || options.positional[1] == "-";
  const fs::path script = fromStdin ? fs::path() : fs::absolute(options.positional[1], error);

  // The script is opened before anything else changes, so an unreadable one fails before any
  // directory is created or the plugin is loaded.
  std::ifstream scriptFile;
  if (!fromStdin) {
    scriptFile.open(script);
    if (!scriptFile) {
      std::cerr << "corvane-host: " << options.positional[1] << ": cannot be read\n";
      return kExitUsage;
    }
  }
  if (options.root) {
    // The plugin's data path resolves against the current directory, so the root becomes the
    // process's current directory.
    fs::create_directories(*options.root, error);
    fs::current_path(*options.root, error);
    if (error) {
      std::cerr << "corvane-host: " << options.root->string() << ": " << error.message() << "\n";
      return kExitUsage;
    }
  }
  if (options.dataFolder) {
    // The path is relative to the current directory, so the folder lands under --root when one is
    // given; its outcome does not stop the session.
    fs::create_directories(fs::path("corvane") / "data", error);
  }

  hostsdk::SimGame game;
  // Chat goes to standard output in the '[SENDER] TEXT' form the usage describes.
  game.setChatObserver([](const hostsdk::ChatMessage& message) {
    std::cout << "[" << message.sender << "] " << message.text << "\n";
  });
  if (options.trace) {
    game.setCallObserver([](const hostsdk::HostCall& call) {
      const std::string_view owner = classOf(call.op);
      // Destructors read "CarWrapper::~CarWrapper()", the rest "GameWrapper::IsInFreeplay()".
      std::cerr << "trace: " << owner << "::" << call.text << "\n";
    });
  }

  PluginHost host(game);
  std::string problem;
  // load runs only when openModule succeeded; whichever step fails, its one-line reason is printed
  // after the module argument as the user gave it.
  if (!host.openModule(module, problem) || !host.load(problem)) {
    std::cerr << "corvane-host: " << options.positional[0] << ": " << problem << "\n";
    return kExitRefused;
  }

  Session session(game, host);
  std::istream& input = fromStdin ? std::cin : scriptFile;
  // Input counts as interactive only when standard input is a terminal, and only then does the
  // session also receive std::cout.
  const bool interactive = fromStdin && isatty(fileno(stdin));
  const std::string inputName = fromStdin ? "<stdin>" : options.positional[1];
  const bool completed = session.play(input, inputName, interactive, std::cerr, problem,
                                      interactive ? &std::cout : nullptr);
  // The module is closed, which unloads the plugin, before output is flushed and the outcome is
  // reported.
  host.closeModule();
  std::cout << std::flush;
  if (!completed) {
    std::cerr << problem << "\n";
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes on every platform: transcripts end lines with '\n' alone.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  Options options;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Internal: one validation check, run by --validate in a child process.
  if (arguments.size() == 3 && arguments[0] == "--run-check") {
#if defined(_WIN32)
    // A crashing plugin ends the check at once with its exception code: no error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // An unhandled structured exception ends the process at once, with its exception code as the
    // exit status that the parent --validate process sees.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* exception) -> LONG {
      TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
      return EXCEPTION_EXECUTE_HANDLER;
    });
#endif
    // The two arguments after --run-check go to runValidationCheck unchanged, and its result
    // becomes the exit status.
    return runValidationCheck(arguments[1], arguments[2]);
  }
  // Options and operands may be mixed; --help and --version act as soon as they are met, before
  // any later argument is checked.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (argument == "--version") {
      std::cout << "corvane-host 0.12 (interface version " << kCorvaneInterfaceVersion << ")\n";
      return kExitOk;
    }
    if (argument == "--root") {
      if (i + 1 == arguments.size()) {
        return usageError("--root needs a directory");
      }
      // ++i consumes the next argument, so even a value that starts with '-' is taken as the
      // directory.
      options.root = arguments[++i];
    } else if (argument == "--no-data-folder") {
      options.dataFolder = false;
    } else if (argument == "--trace") {
      options.trace = true;
    } else if (argument == "--validate") {
      options.validate = true;
    } else if (argument == "--") {
      // Everything after -- is an operand, even when it starts with '-'.
      options.positional.insert(options.positional.end(), arguments.begin() + i + 1,
                                arguments.end());
      break;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // A lone '-' is not an option; it stays an operand and, as SCRIPT, means standard input.
      return usageError("unknown option '" + argument + "'");
    } else {
      options.positional.push_back(argument);
    }
  }
  if (options.validate) {
    // --validate needs exactly one operand, so a SCRIPT given beside it is a usage error.
    if (options.positional.size() != 1) {
      return usageError("--validate takes one module");
    }
    return validateModule(options.positional[0], std::cout);
  }
  if (options.positional.empty() || options.positional.size() > 2) {
    return usageError(options.positional.empty() ? "no module given" : "too many arguments");
  }
  return playSession(options);
}
