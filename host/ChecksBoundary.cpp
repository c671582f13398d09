#include <memory>
#include <set>
#include <utility>

#include "Checks.h"
#include "ValidationHarness.h"

namespace host::checks {

namespace {
constexpr int kLoadCycles = 200;
}

void exportRecord(CheckContext& c) {
  const PluginExportRecord& record = *c.harness.host.record();
  const std::pair<const char*, const char*> texts[] = {{"class name", record.className},
                                                       {"plugin name", record.pluginName},
                                                       {"plugin version", record.pluginVersion}};
  for (const auto& [what, text] : texts) {
    if (*text == '\0') {
      c.findings.fail(std::string("the export record's ") + what + " is empty");
    }
  }
}

void singleInstance(CheckContext& c) {
  const PluginExportRecord& record = *c.harness.host.record();
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* first = nullptr;
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* second = nullptr;
  guarded(named("createInstance"), [&] {
    first = record.createInstance();
    second = record.createInstance();
  });
  if (first == nullptr || first->get() == nullptr) {
    c.findings.fail("createInstance gave no instance");
    return;
  }
  if (first != second) {
    c.findings.fail("a second createInstance gave another handle");
  } else if (first->use_count() != 1) {
    c.findings.fail("the module's handle is not the only owner of the instance");
  }
  if (second != nullptr && first->get() != second->get()) {
    c.findings.fail("a second createInstance gave another instance");
  }
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
  if (first->get() != nullptr || (second != nullptr && second->get() != nullptr)) {
    c.findings.fail("destroyInstance left the module's handle holding the instance");
  }
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
}

void coldLoad(CheckContext& c) {
  Harness& h = c.harness;
  const auto* handle = h.host.handle();
  h.unload();
  if (handle->get() != nullptr) {
    c.findings.fail("destroyInstance left the module's handle holding the instance");
  }
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
}

void loadCycles(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  for (int cycle = 1; cycle <= kLoadCycles && findings.failures.empty(); ++cycle) {
    if (!h.load(findings)) {
      findings.failures.back() = "load " + std::to_string(cycle) + ": " + findings.failures.back();
      return;
    }
    const standin::PluginId id = h.host.pluginId();
    h.unload();
    h.releasedEverything(id, "cycle " + std::to_string(cycle) + ": ", findings);
  }
}

void unloadWithoutDestroy(CheckContext& c) {
  Harness& h = c.harness;
  const standin::PluginId id = h.host.pluginId();
  guarded(named("onUnload"), [&] { h.host.unloadKeepingInstance(); });
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
  h.releasedEverything(id, "after the module was unloaded without destroyInstance, ", c.findings);
}

void nothingLeftAfterUnload(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  const standin::PluginId id = h.host.pluginId();
  const std::set<std::string> commands = h.commandNames();
  if (h.host.handle()->use_count() != 1) {
    findings.fail("while loaded, something besides the module's handle owns the instance (" +
                  std::to_string(h.host.handle()->use_count() - 1) +
                  " more owners, such as a callable given to the host): it would outlive "
                  "destroyInstance");
  }
  const auto events = h.game.hookedEvents(id);
  h.unload();
  if (h.game.registrationCount(id) != 0) {
    findings.fail("registrations are left after unload");
  }
  for (const auto& event : events) {
    if (h.game.fireEvent(event) != 0) {
      findings.fail("event '" + event + "' still reaches the plugin after unload");
    }
  }
  for (const auto& name : commands) {
    if (h.game.runCommand(name, {})) {
      findings.fail("command '" + name + "' still runs after unload");
    }
  }
  h.releasedEverything(id, "", findings);
}

}  // namespace host::checks
