#include "validate/harness/ValidationHarness.h"

#include "platform/ProcessState.h"

#include <standin/HostThread.h>

namespace host {

namespace fs = std::filesystem;

// An unreadable current directory gives an empty path instead of an exception, with no reason
// attached.
fs::path Harness::workingDirectory() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  return error ? fs::path() : here;
}

bool Harness::open(const fs::path& module, CheckFindings& findings) {
  // error is the Harness's own member, shared with load, and its text becomes the check's failure.
  if (!host.openModule(module, error)) {
    findings.fail(error);
    return false;
  }
  return true;
}

bool Harness::load(CheckFindings& findings) {
  // loaded stays false unless host.load returns true inside the guarded body, so a body that does
  // not finish counts as a failed load.
  bool loaded = false;
  guarded(named("createInstance or onLoad"), [&] { loaded = host.load(error); });
  if (!loaded) {
    findings.fail(error);
    return false;
  }
  return true;
}

void Harness::unload() {
  guarded(named("onUnload or destroyInstance"), [&] { host.unload(); });
}

void Harness::command(const std::string& name, const std::vector<std::string>& words) {
  guarded([&] { return "the command '" + name + "'"; }, [&] { game.runCommand(name, words); });
}

std::size_t Harness::fire(const std::string& event) {
  std::size_t called = 0;
  guarded([&] { return "the handler of '" + event + "'"; },
          [&] { called = game.fireEvent(event); });
  return called;
}

// Names come from a set, so each command runs once, in sorted order, with command's default words.
void Harness::runEveryCommand() {
  for (const auto& name : commandNames()) {
    command(name);
  }
}

std::set<std::string> Harness::commandNames() const {
  std::set<std::string> names;
  for (const auto& command : game.consoleCommands()) {
    names.insert(command.name);
  }
  return names;
}

void Harness::releasedEverything(standin::PluginId id, const std::string& when,
                                 CheckFindings& findings) const {
  // Exactly two releases for id are expected, one per host handle: a single recorded release
  // reports "still holds 1 of its two host handles".
  int released = 0;
  for (const auto& release : game.handleReleases()) {
    released += release.plugin == id ? 1 : 0;
  }
  if (released != 2) {
    findings.fail(when + "the plugin still holds " + std::to_string(2 - released) +
                  " of its two host handles after it was destroyed");
  }
  const auto live = standin::liveWrappers();
  if (live.cars + live.servers + live.cvars != 0) {
    findings.fail(when + "host wrappers returned by value were never destroyed");
  }
}

void fireHookedEventsInEveryState(Harness& h) {
  // Events are listed once, before the rounds, so an event hooked during them is not fired.
  const auto events = h.game.hookedEvents(h.host.pluginId());
  fireRoundsInEveryState(h, events.size(), 1, 0.5f, [&](std::size_t i) { h.fire(events[i]); });
}

void playOrdinarySession(Harness& h) {
  fireHookedEventsInEveryState(h);
  h.runEveryCommand();
  h.unload();
}

void Harness::unloadLeavingNothing(CheckFindings& findings, const std::string& when) {
  // Id, commands and events are read before unload, while the game still lists them; afterwards
  // each is tried again and any handler reached or command run is a failure.
  const standin::PluginId id = host.pluginId();
  const std::set<std::string> commands = commandNames();
  // A count of 1 means only the module's handle owns the instance: 3 reports "2 more owners".
  if (host.handle()->use_count() != 1) {
    findings.fail(when + "while loaded, something besides the module's handle owns the instance (" +
                  std::to_string(host.handle()->use_count() - 1) +
                  " more owners, such as a callable given to the host): it would outlive "
                  "destroyInstance");
  }
  const auto events = game.hookedEvents(id);
  unload();
  if (game.registrationCount(id) != 0) {
    findings.fail(when + "registrations are left after unload");
  }
  for (const auto& event : events) {
    if (game.fireEvent(event) != 0) {
      findings.fail(when + "event '" + event + "' still reaches the plugin after unload");
    }
  }
  for (const auto& name : commands) {
    if (game.runCommand(name, {})) {
      findings.fail(when + "command '" + name + "' still runs after unload");
    }
  }
  releasedEverything(id, when, findings);
}

namespace {

[[nodiscard]] bool prepare(Harness& h, CheckNeeds needs, const fs::path& module,
                           CheckFindings& findings) {
  // Each failing step has already written its failure; Opened stops after open, Loaded also loads,
  // and only CommandsRun runs the commands.
  if (!h.open(module, findings)) {
    return false;
  }
  if (needs == CheckNeeds::Opened) {
    return true;
  }
  if (!h.load(findings)) {
    return false;
  }
  if (needs == CheckNeeds::CommandsRun) {
    h.runEveryCommand();  // so that the plugin hooks whatever it hooks
  }
  return true;
}

// Runs body, turning whatever escapes it into a failure.
template <typename Body>
void failingWhatEscapes(CheckFindings& findings, Body body) {
  try {
    body();
  } catch (const PluginThrew& threw) {
    findings.fail(threw.description);
  } catch (const std::exception& error) {
    findings.fail(typeName(error) + " escaped the check: " + error.what());
  } catch (...) {
    findings.fail("an exception that is not a std::exception escaped the check");
  }
}

// A second HookEvent of an event replaces the plugin's first callable: one of its parts goes
// deaf without a word.
void warnOfReplacedHooks(const Harness& h, CheckFindings& findings) {
  for (const auto& event : h.game.replacedHooks()) {
    // A warning, so it fails the check only under --strict.
    findings.warn("'" + event +
                  "' was hooked again while still hooked: HookEvent replaced the plugin's "
                  "earlier callable for it, which is called no more");
  }
}

}  // namespace

void runCheck(const ValidationCheck& check, const fs::path& module, const HeapCounting& heap,
              const ChildTask& task, CheckFindings& findings) {
  // From before the module's own initialisation to after it is closed: whatever the plugin
  // changed in the process and left so fails the check.
  const ProcessState before = readProcessState();
  // The outer guard catches what escapes Harness construction, destruction or the hook warnings;
  // the inner one lets warnOfReplacedHooks still run after prepare or the check threw.
  failingWhatEscapes(findings, [&] {
    Harness h;
    failingWhatEscapes(findings, [&] {
      if (prepare(h, check.needs, module, findings)) {
        CheckContext context{h, findings, heap, task};
        check.run(context);
      }
    });
    warnOfReplacedHooks(h, findings);
  });
  // Once the harness is gone: the plugin unloaded and its module closed, so whatever threads
  // of its own it joined have made their calls.
  for (const standin::HostOp op : standin::takeCallsFromOtherThreads()) {
    findings.fail(standin::otherThreadMessage(op));
  }
  // Compared with the state read before the Harness existed, so the module's whole lifetime is
  // judged.
  ProcessStateChanges changes = judgeProcessState(before, readProcessState());
  for (std::string& reason : changes.failures) {
    findings.fail(std::move(reason));
  }
  for (std::string& reason : changes.warnings) {
    findings.warn(std::move(reason));
  }
}

}  // namespace host
