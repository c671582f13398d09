#include "Validator.h"

#include <iostream>
#include <set>
#include <system_error>

#include <hostsdk/SimGame.h>

#include "PluginHost.h"
#include "Scratch.h"
#include "Session.h"
#include "Subprocess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCheckTimeoutSeconds = 60;
constexpr int kLoadCycles = 200;

// A host over a fresh simulated game with the module open; reports why it could not be.
struct Harness {
  hostsdk::SimGame game;
  PluginHost host{game};
  std::string error;

  bool open(const fs::path& module) { return host.openModule(module, error); }
  bool load() { return host.load(error); }

  std::string releasedEverything(hostsdk::PluginId id) const {
    int released = 0;
    for (const auto& release : game.handleReleases()) {
      released += release.plugin == id ? 1 : 0;
    }
    if (released != 2) {
      return "the plugin still holds " + std::to_string(2 - released) +
             " of its two host handles after it was destroyed";
    }
    const auto live = hostsdk::liveWrappers();
    if (live.cars + live.servers + live.cvars != 0) {
      return "host wrappers returned by value were never destroyed";
    }
    return {};
  }
};

std::string checkRecord(const fs::path& module) {
  Harness h;
  if (!h.open(module)) {
    return h.error;
  }
  const PluginExportRecord& record = *h.host.record();
  for (const char* text : {record.className, record.pluginName, record.pluginVersion}) {
    if (*text == '\0') {
      return "the export record has an empty name or version";
    }
  }
  return {};
}

std::string checkSingleInstance(const fs::path& module) {
  Harness h;
  if (!h.open(module)) {
    return h.error;
  }
  const PluginExportRecord& record = *h.host.record();
  auto* first = record.createInstance();
  auto* second = record.createInstance();
  if (first == nullptr || first->get() == nullptr) {
    return "createInstance gave no instance";
  }
  if (first != second || first->get() != second->get()) {
    return "a second createInstance gave another handle or instance";
  }
  if (first->use_count() != 1) {
    return "the module's handle is not the only owner of the instance";
  }
  record.destroyInstance();
  if (first->get() != nullptr) {
    return "destroyInstance left the module's handle holding the instance";
  }
  record.destroyInstance();
  return {};
}

std::string checkColdLoad(const fs::path& module) {
  Harness h;
  if (!h.open(module) || !h.load()) {
    return h.error;
  }
  const auto* handle = h.host.handle();
  h.host.unload();
  if (handle->get() != nullptr) {
    return "destroyInstance left the module's handle holding the instance";
  }
  h.host.closeModule();
  return {};
}

std::string checkLoadCycles(const fs::path& module) {
  Harness h;
  if (!h.open(module)) {
    return h.error;
  }
  for (int cycle = 1; cycle <= kLoadCycles; ++cycle) {
    if (!h.load()) {
      return "load " + std::to_string(cycle) + ": " + h.error;
    }
    const hostsdk::PluginId id = h.host.pluginId();
    h.host.unload();
    if (std::string problem = h.releasedEverything(id); !problem.empty()) {
      return "cycle " + std::to_string(cycle) + ": " + problem;
    }
  }
  return {};
}

std::string checkUnloadWithoutDestroy(const fs::path& module) {
  Harness h;
  if (!h.open(module) || !h.load()) {
    return h.error;
  }
  const hostsdk::PluginId id = h.host.pluginId();
  h.host.unloadKeepingInstance();
  h.host.closeModule();
  if (std::string problem = h.releasedEverything(id); !problem.empty()) {
    return "after the module was unloaded without destroyInstance, " + problem;
  }
  return {};
}

std::string checkNothingLeftAfterUnload(const fs::path& module) {
  Harness h;
  if (!h.open(module) || !h.load()) {
    return h.error;
  }
  const hostsdk::PluginId id = h.host.pluginId();
  std::set<std::string> commands;
  for (const auto& command : h.game.consoleCommands()) {
    commands.insert(command.name);
  }
  // Run each command once so that a plugin hooks whatever it hooks.
  for (const auto& name : commands) {
    h.game.runCommand(name, {});
  }
  const auto events = h.game.hookedEvents(id);
  h.host.unload();
  if (h.game.registrationCount(id) != 0) {
    return "registrations are left after unload";
  }
  for (const auto& event : events) {
    if (h.game.fireEvent(event) != 0) {
      return "event '" + event + "' still reaches the plugin after unload";
    }
  }
  for (const auto& name : commands) {
    if (h.game.runCommand(name, {})) {
      return "command '" + name + "' still runs after unload";
    }
  }
  return h.releasedEverything(id);
}

std::string checkCommandWordLists(const fs::path& module) {
  Harness h;
  if (!h.open(module) || !h.load()) {
    return h.error;
  }
  const std::vector<std::vector<std::string>> lists = {
      {}, std::vector<std::string>(10000, std::string(100, 'w')), {"", " ", "\t", "#"}};
  for (const auto& command : h.game.consoleCommands()) {
    for (const auto& words : lists) {
      h.game.runCommand(command.name, words);
    }
  }
  h.host.unload();
  return {};
}

std::string checkEventsInEveryState(const fs::path& module) {
  Harness h;
  if (!h.open(module) || !h.load()) {
    return h.error;
  }
  for (const auto& command : h.game.consoleCommands()) {
    h.game.runCommand(command.name, {});
  }
  const auto events = h.game.hookedEvents(h.host.pluginId());
  for (const bool freeplay : {true, false}) {
    h.game.setFreeplay(freeplay);
    for (const float height : {-100.0f, kFloorHeight, 1000.0f, kCeilingHeight, 1e30f}) {
      h.game.placeCar(Vector{0.0f, 0.0f, height});
      for (const auto& event : events) {
        h.game.fireEvent(event);
        h.game.advanceClock(0.5f);
      }
    }
    h.game.removeCar();
    for (const auto& event : events) {
      h.game.fireEvent(event);
    }
  }
  h.host.unload();
  return {};
}

}  // namespace

const std::vector<ValidationCheck>& validationChecks() {
  static const std::vector<ValidationCheck> checks = {
      {"record", "export record and exported symbols", checkRecord},
      {"single-instance", "createInstance twice gives one instance", checkSingleInstance},
      {"cold-load", "cold load and unload", checkColdLoad},
      {"load-cycles", "200 load/unload cycles in a row", checkLoadCycles},
      {"unload-without-destroy", "module unloaded without destroyInstance",
       checkUnloadWithoutDestroy},
      {"nothing-left", "nothing left with the host after unload", checkNothingLeftAfterUnload},
      {"command-words", "commands with empty, long and odd word lists", checkCommandWordLists},
      {"events", "game events in every world state", checkEventsInEveryState},
  };
  return checks;
}

int runValidationCheck(const std::string& id, const fs::path& module) {
  for (const auto& check : validationChecks()) {
    if (id != check.id) {
      continue;
    }
    // The plugin may write files: give it a working directory of its own, with a data folder.
    std::error_code error;
    const fs::path absoluteModule = fs::absolute(module, error);
    const fs::path scratch = makeScratchDirectory("corvane-validate");
    fs::create_directories(scratch / "corvane" / "data", error);
    fs::current_path(scratch, error);
    const std::string reason = check.run(absoluteModule);
    std::cout << (reason.empty() ? std::string("passed") : reason) << std::flush;
    fs::current_path(fs::temp_directory_path(), error);
    fs::remove_all(scratch, error);
    return reason.empty() ? 0 : 1;
  }
  std::cout << "no check named '" << id << "'";
  return 2;
}

int validateModule(const fs::path& module, std::ostream& out) {
  out << "Validating " << module.string() << "\n";
  int passed = 0;
  int failed = 0;
  for (const auto& check : validationChecks()) {
    const SubprocessResult result = runSubprocess(
        currentExecutable(), {"--run-check", check.id, module.string()}, kCheckTimeoutSeconds);
    std::string reason;
    if (!result.started) {
      reason = "the check's process could not be started";
    } else if (result.timedOut) {
      reason = "did not finish within " + std::to_string(kCheckTimeoutSeconds) + " s";
    } else if (result.crashed) {
      reason = "crashed: " + result.crash;
    } else if (result.exitCode != 0) {
      reason = result.output.empty() ? "failed with exit status " + std::to_string(result.exitCode)
                                     : result.output;
    }
    if (reason.empty()) {
      ++passed;
      out << "  PASS  " << check.title << "\n";
    } else {
      ++failed;
      out << "  FAIL  " << check.title << ": " << reason << "\n";
    }
  }
  out << "Validation: " << passed + failed << " checks, " << passed << " passed, " << failed
      << " failed\n";
  return failed == 0 ? 0 : 1;
}
