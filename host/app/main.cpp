// corvane-host: loads a plugin module through its export boundary and plays a practice session
// against it over the simulated game, or validates the module.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <standin/HostThread.h>
#include <standin/SimGame.h>

#include "app/HeapCounter.h"
#include "app/LineEditor.h"
#include "app/Options.h"
#include "common/Utf8Path.h"
#include "hosting/PluginCalls.h"
#include "hosting/PluginHost.h"
#include "hosting/Termination.h"
#include "platform/CommandLine.h"
#include "platform/Crashes.h"
#include "platform/Interruption.h"
#include "platform/StandardStreams.h"
#include "session/Session.h"
#include "validate/CheckChild.h"
#include "validate/ValidationReport.h"
#include "validate/Validator.h"

using namespace host;

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // a refused module, a failed validation, an unwritable output
constexpr int kExitUsage = 2;    // bad arguments, an unreadable or malformed script
constexpr int kExitInterrupted = 130;

// --- the session's input and place -----------------------------------------------------------

// Whether the script can serve as a session's input: a regular file or a stream such as a pipe
// or a terminal, opened; false with why in reason when it cannot.
[[nodiscard]] bool openScript(const fs::path& script, std::ifstream& file, std::string& reason) {
  std::error_code error;
  switch (fs::status(script, error).type()) {
    case fs::file_type::directory:
      reason = "cannot be read: it is a folder";
      return false;
    case fs::file_type::regular:
    case fs::file_type::fifo:
    case fs::file_type::character:
    case fs::file_type::socket:
    case fs::file_type::not_found:  // the open says so
      break;
    default:
      reason = "cannot be read: it is not a regular file or a stream";
      return false;
  }
  file.open(script);
  if (!file) {
    reason = "cannot be read";
    return false;
  }
  return true;
}

// Enters the session's working directory, creating it if missing; false with why in reason
// when it cannot.
[[nodiscard]] bool enterRoot(const fs::path& root, std::string& reason) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) {
    reason = "cannot be created: " + error.message();
    return false;
  }
  fs::current_path(root, error);
  if (error) {
    reason = "cannot be entered: " + error.message();
    return false;
  }
  return true;
}

void makeDataFolder() {
  const fs::path folder = kDataFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::cerr << "corvane-host: warning: cannot create the data folder " << folder.generic_string()
              << ": " << error.message() << "\n";
  }
}

// The class a traced call belongs to, from its operation's qualified name.
std::string_view classOf(standin::HostOp op) {
  const std::string_view name = standin::hostOpName(op);
  return name.substr(0, name.find("::"));
}

void observe(standin::SimGame& game, bool trace) {
  game.setChatObserver([](const standin::ChatMessage& message) {
    std::cout << "[" << message.sender << "] " << message.text << "\n";
  });
  if (trace) {
    game.setCallObserver([](const standin::HostCall& call) {
      // Destructors read "CarWrapper::~CarWrapper()", the rest "GameWrapper::IsInFreeplay()".
      std::string line = "trace: ";
      line += classOf(call.op);
      line += "::" + call.text;
      line += call.fromOtherThread ? " [not on the host's thread]\n" : "\n";
      std::cerr << line;
    });
  }
  // Said once an operation, on the plugin's own thread as it makes the call: the player's
  // transcript on standard output stays as it is.
  standin::setOtherThreadObserver([](standin::HostOp op) {
    std::cerr << "corvane-host: warning: " + standin::otherThreadMessage(op) + "\n";
  });
}

// The exit status once the session has ended and the plugin is unloaded.
int finish(const Session::End& end, const std::string& inputName) {
  std::cout << std::flush;
  using Kind = Session::End::Kind;
  if (end.kind == Kind::OutputFailed || !std::cout) {
    std::cerr << "corvane-host: cannot write to standard output\n";
    return kExitRefused;
  }
  switch (end.kind) {
    case Kind::ScriptError:
      std::cerr << end.message << "\n";
      return kExitUsage;
    case Kind::PluginThrew:
      std::cerr << "corvane-host: " << end.message << "\n";
      return kExitRefused;
    case Kind::Unreadable:
      std::cerr << "corvane-host: " << inputName << ": cannot be read\n";
      return kExitUsage;
    case Kind::Stopped:
      return kExitInterrupted;
    case Kind::EndOfInput:
    case Kind::OutputFailed:
      break;
  }
  return kExitOk;
}

// The session's first step; false, with why in reason (an exception that escaped among them).
[[nodiscard]] bool loadReportingExceptions(PluginHost& host, std::string& reason) {
  bool loaded = false;
  return guardedReporting(
             named("createInstance or onLoad"), [&] { loaded = host.load(reason); }, reason) &&
         loaded;
}

// The session's last step; false, with the exception on standard error, when one escaped.
[[nodiscard]] bool unloadReportingExceptions(PluginHost& host) {
  std::string reason;
  if (!guardedReporting(
          named("onUnload or destroyInstance"), [&] { host.unload(); }, reason)) {
    std::cerr << "corvane-host: " << reason << "\n";
    return false;
  }
  return true;
}

int playSession(const Options& options) {
  std::error_code error;
  const fs::path module = fs::absolute(pathFromUtf8(options.positional[0]), error);
  const bool fromStdin = options.positional.size() < 2 || options.positional[1] == "-";
  const std::string inputName = fromStdin ? "<stdin>" : options.positional[1];
  const fs::path script =
      fromStdin ? fs::path() : fs::absolute(pathFromUtf8(options.positional[1]), error);

  std::ifstream scriptFile;
  std::string problem = "cannot be read: it is closed";
  if (fromStdin ? !standardInputIsOpen() : !openScript(script, scriptFile, problem)) {
    std::cerr << "corvane-host: " << inputName << ": " << problem << "\n";
    return kExitUsage;
  }
  if (options.root && !enterRoot(*options.root, problem)) {
    std::cerr << "corvane-host: " << utf8Of(*options.root) << ": " << problem << "\n";
    return kExitUsage;
  }
  if (options.dataFolder) {
    makeDataFolder();
  }

  standin::SimGame game;
  observe(game, options.trace);
  PluginHost host(game);
  if (!host.openModule(module, problem) || !loadReportingExceptions(host, problem)) {
    std::cerr << "corvane-host: " << options.positional[0] << ": " << problem << "\n";
    return kExitRefused;
  }

  std::istream& input = fromStdin ? std::cin : scriptFile;
  const bool interactive = fromStdin && standardInputIsTerminal();
  Session session(game, host);
  std::unique_ptr<LineReader> editor;
  if (interactive) {
    std::cout << session.banner(utf8Of(module.filename())) << std::flush;
    if (standardOutputIsTerminal()) {
      editor = terminalLineEditor(&interruptedFlag());
    }
  }
  const Session::End end =
      session.play({input, inputName, interactive, interactive ? &std::cout : nullptr,
                    &interruptedFlag(), editor.get()},
                   std::cerr, std::cout);
  editor.reset();  // the terminal as it was, before anything else is printed
  const bool unloaded = unloadReportingExceptions(host);
  host.closeModule();
  const int status = finish(end, inputName);
  if (status == kExitOk && !unloaded) {
    return kExitRefused;
  }
  return status == kExitInterrupted ? interruptedExitStatus() : status;
}

// In a check's child process: the heap counter, where this build has one.
HeapCounting heapCounting() {
  HeapCounting heap;
  heap.liveBlocks = CORVANE_HOST_COUNTS_HEAP ? liveHeapBlocks : nullptr;
  heap.allocatedBlocksOnThisThread =
      CORVANE_HOST_COUNTS_HEAP ? allocatedHeapBlocksOnThisThread : nullptr;
  heap.whyNot = kHeapUncountableReason;
  return heap;
}

int runCheckProcess(const std::vector<std::string>& arguments) {
  crashWithoutDialog();
  reportTerminationOnStandardError();  // the parent puts the exception's what() in the reason
  return runCheckChild(arguments, heapCounting());
}

// A seed of its own for each run that is given none.
std::uint64_t freshSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

int validate(Options& options) {
  catchInterruptions();
  ValidationOptions& validation = options.validation;
  if (!validation.seed) {
    validation.seed = freshSeed();
  }
  validation.hostVersion = CORVANE_HOST_VERSION;
  validation.interrupt = &interruptedFlag();
  validation.errors = &std::cerr;
  const int status = validateModule(pathFromUtf8(options.positional[0]), validation, std::cout);
  std::cout << std::flush;
  if (!std::cout) {
    std::cerr << "corvane-host: cannot write to standard output\n";
    return kExitRefused;
  }
  return status == kValidationInterrupted ? interruptedExitStatus() : status;
}

}  // namespace

int main(int argc, char** argv) {
  useBinaryStandardStreams();
  const std::vector<std::string> arguments = programArguments(argc, argv);
  if (isCheckChild(arguments)) {
    return runCheckProcess(arguments);
  }
  Options options;
  const std::string version = std::string("corvane-host ") + CORVANE_HOST_VERSION +
                              " (interface version " + std::to_string(kCorvaneInterfaceVersion) +
                              ")\n";
  std::string problem;
  if (!parseArguments(arguments, options, problem)) {
    std::cerr << "corvane-host: " << problem << "\n"
              << "Try 'corvane-host --help'.\n";
    return kExitUsage;
  }
  switch (options.mode) {
    case ProgramMode::Help:
      std::cout << usageText(sessionVocabulary());
      return kExitOk;
    case ProgramMode::Version:
      std::cout << version;
      return kExitOk;
    case ProgramMode::ListChecks:
      listChecks(std::cout, options.json);
      std::cout << std::flush;
      return std::cout ? kExitOk : kExitRefused;
    case ProgramMode::Validate:
      return validate(options);
    case ProgramMode::Session:
      break;
  }
  catchInterruptions();
  crashWithoutDialog();
  return playSession(options);
}
