/*
 * Checks of a plugin module's boundary, each given a CheckContext whose harness holds the host and
 * whose findings collect failure messages. They call the export record's createInstance and
 * destroyInstance directly, unload through the harness or the host, and ask the harness whether
 * everything tied to a plugin id was released. Each call into the plugin goes through guarded,
 * named for the message it reports.
 */
#include <memory>
#include <utility>

#include "Checks.h"
#include "ValidationHarness.h"

namespace host::checks {

namespace {
// The number of load and unload repetitions in loadCycles; the loop stops at the first failure, so
// at most this many run.
constexpr int kLoadCycles = 200;
}

void exportRecord(CheckContext& c) {
  const PluginExportRecord& record = *c.harness.host.record();
  const std::pair<const char*, const char*> texts[] = {{"class name", record.className},
                                                       {"plugin name", record.pluginName},
                                                       {"plugin version", record.pluginVersion}};
  // A record with a null text is refused when the module is opened (checkExportRecord), so each
  // text can be read here and only its emptiness is judged.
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
  // Both calls go straight to the record, without onLoad; the same handle is expected back each
  // time.
  guarded(named("createInstance"), [&] {
    first = record.createInstance();
    second = record.createInstance();
  });
  if (first == nullptr || first->get() == nullptr) {
    c.findings.fail("createInstance gave no instance");
    return;
  }
  // The same handle, but with use_count above 1: something besides the module's handle shares the
  // instance.
  if (first != second) {
    c.findings.fail("a second createInstance gave another handle");
  } else if (first->use_count() != 1) {
    c.findings.fail("the module's handle is not the only owner of the instance");
  }
  if (second != nullptr && first->get() != second->get()) {
    c.findings.fail("a second createInstance gave another instance");
  }
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
  // destroyInstance must reset the handle in place; a handle still holding the instance afterwards
  // is a failure.
  if (first->get() != nullptr || (second != nullptr && second->get() != nullptr)) {
    c.findings.fail("destroyInstance left the module's handle holding the instance");
  }
  // A second destroyInstance, on a handle already emptied, under guarded so that an exception
  // becomes a finding rather than ending the check.
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
}

void coldLoad(CheckContext& c) {
  Harness& h = c.harness;
  // Taken before unload so that the handle can be inspected after destroyInstance has run.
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
    // Read before unload, so that releasedEverything can look for what was registered under this
    // cycle's id.
    const standin::PluginId id = h.host.pluginId();
    h.unload();
    h.releasedEverything(id, "cycle " + std::to_string(cycle) + ": ", findings);
  }
}

void unloadWithoutDestroy(CheckContext& c) {
  Harness& h = c.harness;
  const standin::PluginId id = h.host.pluginId();
  // onUnload runs but destroyInstance does not; the instance is left to the module's exit-time
  // clean-ups.
  guarded(named("onUnload"), [&] { h.host.unloadKeepingInstance(); });
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
  h.releasedEverything(id, "after the module was unloaded without destroyInstance, ", c.findings);
}

void nothingLeftAfterUnload(CheckContext& c) {
  c.harness.unloadLeavingNothing(c.findings, "");
}

}  // namespace host::checks
