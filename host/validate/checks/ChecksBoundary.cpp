/*
 * Defines the boundary checks on the module's export record and on its load lifecycle. They cover:
 * the record's texts are not empty; createInstance gives one sole-owner handle however often it is
 * called, and destroyInstance empties it; an unload releases the instance; 200 load/unload cycles
 * leave nothing behind and never alter the record; unloading without destroyInstance still
 * releases everything; and a last unload leaves nothing with the host. RecordSeen snapshots the
 * record so recordChanges can compare it field by field after each cycle. Calls into the plugin go
 * through guarded, and results go to CheckFindings.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

namespace {
// This is the count the load-cycles title promises; the loop ends sooner at the first failure.
constexpr int kLoadCycles = 200;

// What the export record says, copied: the host reads the record whenever it loads the module's
// plugin, so it must say the same after every load as at the first.
struct RecordSeen {
  std::int32_t interfaceVersion = 0;
  std::string texts[4];  // the source file, the class name, the plugin name, the version
  // Kept apart from texts because null and an empty string are both stored as "", so a change from
  // one to the other still counts as a change.
  bool null[4] = {};
  std::int32_t pluginKind = 0;
  // The entry points are compared by address only; a different pointer after a reload is reported
  // as another function.
  CreateInstanceFn createInstance = nullptr;
  DestroyInstanceFn destroyInstance = nullptr;
};

constexpr const char* kRecordTextNames[4] = {"source file", "class name", "plugin name",
                                             "plugin version"};

// Copies each text into a std::string, so later comparison is by content, not by where the module
// placed it.
RecordSeen seen(const PluginExportRecord& record) {
  RecordSeen copy;
  copy.interfaceVersion = record.interfaceVersion;
  const char* texts[4] = {record.sourceFile, record.className, record.pluginName,
                          record.pluginVersion};
  for (int i = 0; i < 4; ++i) {
    copy.null[i] = texts[i] == nullptr;
    copy.texts[i] = texts[i] == nullptr ? "" : texts[i];
  }
  copy.pluginKind = record.pluginKind;
  copy.createInstance = record.createInstance;
  copy.destroyInstance = record.destroyInstance;
  return copy;
}

std::string shown(const RecordSeen& record, int text) {
  // Quotes the text, so an empty one reads '' and stays distinct from null.
  return record.null[text] ? "null" : "'" + record.texts[text] + "'";
}

// What changed in the record, one reason a field; empty when nothing did.
std::vector<std::string> recordChanges(const RecordSeen& before, const RecordSeen& after) {
  std::vector<std::string> changes;
  if (before.interfaceVersion != after.interfaceVersion) {
    changes.push_back("its interface version was " + std::to_string(before.interfaceVersion) +
                      ", now " + std::to_string(after.interfaceVersion));
  }
  for (int i = 0; i < 4; ++i) {
    if (before.null[i] != after.null[i] || before.texts[i] != after.texts[i]) {
      // For example, a plugin name that goes from "A" to "B" reads "its plugin name was 'A', now
      // 'B'".
      changes.push_back(std::string("its ") + kRecordTextNames[i] + " was " + shown(before, i) +
                        ", now " + shown(after, i));
    }
  }
  if (before.pluginKind != after.pluginKind) {
    changes.push_back("its plugin kind was " + std::to_string(before.pluginKind) + ", now " +
                      std::to_string(after.pluginKind));
  }
  if (before.createInstance != after.createInstance) {
    changes.push_back("its createInstance entry point is another function");
  }
  if (before.destroyInstance != after.destroyInstance) {
    changes.push_back("its destroyInstance entry point is another function");
  }
  return changes;
}

void exportRecord(CheckContext& c) {
  const PluginExportRecord& record = *c.harness.host.record();
  // The source file is not among these three, so an empty source file passes.
  const std::pair<const char*, const char*> texts[] = {{"class name", record.className},
                                                       {"plugin name", record.pluginName},
                                                       {"plugin version", record.pluginVersion}};
  for (const auto& [what, text] : texts) {
    if (*text == '\0') {
      c.findings.fail(std::string("the export record's ") + what + " is empty");
    }
  }
}

constexpr ValidationCheck kRecordCheck{.id = "record",
                                       .title = "export record and exported symbols",
                                       .needs = CheckNeeds::Opened,
                                       .run = exportRecord};

void singleInstance(CheckContext& c) {
  const PluginExportRecord& record = *c.harness.host.record();
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* first = nullptr;
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* second = nullptr;
  // If this block ends early, any pointer not yet assigned stays null, which the tests below allow
  // for.
  guarded(named("createInstance"), [&] {
    first = record.createInstance();
    second = record.createInstance();
  });
  // No handle, or a handle to nothing, ends the check here, because every later test dereferences
  // first.
  if (first == nullptr || first->get() == nullptr) {
    c.findings.fail("createInstance gave no instance");
    return;
  }
  // The check expects the same handle pointer from each call, and that handle as the instance's
  // only owner (use_count 1). Resetting that handle must therefore end the instance.
  if (first != second) {
    c.findings.fail("a second createInstance gave another handle");
  } else if (first->use_count() != 1) {
    c.findings.fail("the module's handle is not the only owner of the instance");
  }
  // This runs even when the handles differ, so two handles to one instance are told apart from two
  // instances.
  if (second != nullptr && first->get() != second->get()) {
    c.findings.fail("a second createInstance gave another instance");
  }
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
  if (first->get() != nullptr || (second != nullptr && second->get() != nullptr)) {
    c.findings.fail("destroyInstance left the module's handle holding the instance");
  }
  // A second destroyInstance on an emptied handle; nothing is checked after it, so only a throw
  // out of it is looked for.
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
}

constexpr ValidationCheck kSingleInstanceCheck{.id = "single-instance",
                                               .title = "createInstance twice gives one instance",
                                               .needs = CheckNeeds::Opened,
                                               .run = singleInstance};

void coldLoad(CheckContext& c) {
  Harness& h = c.harness;
  // The handle pointer is taken before unload and read after it, to see what the module's handle
  // still holds once unloaded.
  const auto* handle = h.host.handle();
  h.unload();
  if (handle->get() != nullptr) {
    c.findings.fail("destroyInstance left the module's handle holding the instance");
  }
  // The module is closed only after its handle has been read.
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
}

constexpr ValidationCheck kColdLoadCheck{.id = "cold-load",
                                         .title = "cold load and unload",
                                         .needs = CheckNeeds::Loaded,
                                         .run = coldLoad};

void loadCycles(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  // Every cycle is compared with the record as first seen, not with the cycle before, so a slow
  // drift still shows. Any failure from loading, from releasedEverything or from a record change
  // stops the loop after that cycle.
  const RecordSeen first = seen(*h.host.record());
  for (int cycle = 1; cycle <= kLoadCycles && findings.failures.empty(); ++cycle) {
    if (!h.load(findings)) {
      // Prefixes the failure that load added with its cycle, e.g. "load 37: ...". A failed load
      // must have recorded at least one failure for back() to have one.
      findings.failures.back() = "load " + std::to_string(cycle) + ": " + findings.failures.back();
      return;
    }
    // The id is read while the plugin is loaded, because releasedEverything needs it after the
    // unload.
    const standin::PluginId id = h.host.pluginId();
    h.unload();
    const std::string when = "cycle " + std::to_string(cycle) + ": ";
    h.releasedEverything(id, when, findings);
    for (const auto& change : recordChanges(first, seen(*h.host.record()))) {
      findings.fail(when + "the export record changed: " + change);
    }
  }
}

constexpr ValidationCheck kLoadCyclesCheck{.id = "load-cycles",
                                           .title = "200 load/unload cycles in a row",
                                           .needs = CheckNeeds::Opened,
                                           .run = loadCycles};

void unloadWithoutDestroy(CheckContext& c) {
  Harness& h = c.harness;
  const standin::PluginId id = h.host.pluginId();
  // destroyInstance is never called in this check, so any release comes from onUnload and from the
  // module's exit-time clean-ups.
  guarded(named("onUnload"), [&] { h.host.unloadKeepingInstance(); });
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
  h.releasedEverything(id, "after the module was unloaded without destroyInstance, ", c.findings);
}

constexpr ValidationCheck kUnloadWithoutDestroyCheck{
    .id = "unload-without-destroy",
    .title = "module unloaded without destroyInstance",
    .needs = CheckNeeds::Loaded,
    .run = unloadWithoutDestroy};

void nothingLeftAfterUnload(CheckContext& c) {
  // With an empty prefix, the findings stand without a cycle or stage named in front.
  c.harness.unloadLeavingNothing(c.findings, "");
}

constexpr ValidationCheck kNothingLeftCheck{.id = "nothing-left",
                                            .title = "nothing left with the host after unload",
                                            .needs = CheckNeeds::CommandsRun,
                                            .run = nothingLeftAfterUnload};

}  // namespace

std::vector<ValidationCheck> boundaryChecks() {
  return {kRecordCheck,     kSingleInstanceCheck,       kColdLoadCheck,
          kLoadCyclesCheck, kUnloadWithoutDestroyCheck, kNothingLeftCheck};
}

}  // namespace host::checks
