/*
 * Runs a fixed list of checks against one plugin module and tallies them, each check in a child
 * process of this same executable. validateModule makes a run folder, and runCheckInChild starts
 * the child with "--run-check", the check's id, the module, a work folder and a verdict path. In
 * the child, runValidationCheck enters the work folder, runs the check through runCatching and
 * writes a tab-separated verdict file, which the parent reads back into CheckFindings. Each check
 * builds its own Harness and sends plugin calls through guarded, which turns an escaping exception
 * into PluginThrew. The heap check needs setLiveHeapBlockCounter to have been called in the child
 * first.
 */
#include "Validator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <set>
#include <system_error>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include <standin/SimGame.h>

#include "PluginHost.h"
#include "ProcessResources.h"
#include "ProgramFiles.h"
#include "Scratch.h"
#include "Session.h"
#include "Subprocess.h"
#include "Utf8Path.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// The title of the "load-cycles" entry in validationChecks spells out this count as text, so
// changing it means changing that title too.
constexpr int kLoadCycles = 200;
constexpr int kHeapWarmUpCycles = 20;
constexpr int kHeapMeasuredCycles = 100;
constexpr int kEventRounds = 50;
constexpr double kEventBudgetMicroseconds = 1000.0;  // an eighth of a 120 Hz physics frame

// Stays null until setLiveHeapBlockCounter is called; checkHeapPerCycle then skips and reports
// heapUncountable as its reason.
LiveHeapBlocks liveHeapBlocks = nullptr;
std::string heapUncountable = "this host does not count heap blocks";

// An exception from the plugin, already described: it is described where it escapes, while the
// module that threw it is still loaded (on Windows an unloaded module takes the means to
// destroy its exception with it), and this one ends the check.
struct PluginThrew {
  // The whole failure message; runCatching records it word for word.
  std::string description;
};

// With GCC or Clang the name is demangled, and __cxa_demangle's malloc'd buffer is freed after
// copying; otherwise, or if demangling fails, typeid's implementation-defined name is returned as
// it is.
std::string typeName(const std::exception& error) {
  const char* name = typeid(error).name();
#if defined(__GNUC__)
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && readable != nullptr) {
    std::string text = readable;
    std::free(readable);
    return text;
  }
#endif
  return name;
}

// Calls into the plugin; an exception that escapes is described and ends the check. step()
// names the call, and is only made then: the time-per-event check measures these calls.
template <typename Step, typename Call>
void guarded(Step step, Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    throw PluginThrew{typeName(error) + " escaped " + step() + ": " + error.what()};
  } catch (...) {
    // Nothing can be learnt from an object that is not a std::exception, so only the step is
    // named.
    throw PluginThrew{"an exception that is not a std::exception escaped " + step()};
  }
}

// The step of a call that needs no more than its fixed name.
auto named(const char* name) {
  // Captures the pointer, not the text, so the name must outlive the lambda; every caller here
  // passes a string literal.
  return [name] { return std::string(name); };
}

// A host over a fresh simulated game; every call into the plugin goes through it, so that an
// escaping exception can be told by where it came from.
struct Harness {
  // The game must be declared before host, because host is built from it and members are
  // constructed in declaration order.
  standin::SimGame game;
  PluginHost host{game};
  // Holds the last message from openModule or load, which becomes the check's failure.
  std::string error;

  [[nodiscard]] bool open(const fs::path& module, CheckFindings& findings) {
    if (!host.openModule(module, error)) {
      findings.fail(error);
      return false;
    }
    return true;
  }
  [[nodiscard]] bool load(CheckFindings& findings) {
    bool loaded = false;
    // If load throws, guarded rethrows as PluginThrew before loaded is read, so a false here means
    // load itself reported failure.
    guarded(named("createInstance or onLoad"), [&] { loaded = host.load(error); });
    if (!loaded) {
      findings.fail(error);
      return false;
    }
    return true;
  }
  void unload() {
    guarded(named("onUnload or destroyInstance"), [&] { host.unload(); });
  }
  void command(const std::string& name, const std::vector<std::string>& words = {}) {
    // The step lambda captures name by reference; that is safe because guarded only calls it
    // before command returns.
    guarded([&] { return "the command '" + name + "'"; }, [&] { game.runCommand(name, words); });
  }
  void fire(const std::string& event) {
    guarded([&] { return "the handler of '" + event + "'"; }, [&] { game.fireEvent(event); });
  }
  void runEveryCommand() {
    // Iterates a fresh set, so a command run more than once is run once, and commands added while
    // running do not disturb the loop.
    for (const auto& name : commandNames()) {
      command(name);
    }
  }
  std::set<std::string> commandNames() const {
    std::set<std::string> names;
    for (const auto& command : game.consoleCommands()) {
      names.insert(command.name);
    }
    return names;
  }

  // The plugin gave back both host handles and every wrapper it was handed.
  void releasedEverything(standin::PluginId id, const std::string& when,
                          CheckFindings& findings) const {
    // Counts releases made by this plugin id, across every release the game has recorded; exactly
    // two are expected.
    int released = 0;
    for (const auto& release : game.handleReleases()) {
      released += release.plugin == id ? 1 : 0;
    }
    if (released != 2) {
      findings.fail(when + "the plugin still holds " + std::to_string(2 - released) +
                    " of its two host handles after it was destroyed");
    }
    // The wrapper counts cover the whole process, so a wrapper left over from an earlier load in
    // the same harness also fails here.
    const auto live = standin::liveWrappers();
    if (live.cars + live.servers + live.cvars != 0) {
      findings.fail(when + "host wrappers returned by value were never destroyed");
    }
  }
};

// Every world state a game event can meet: in and out of free practice, the car at the floor,
// in the air, at the ceiling, out of the arena and missing.
template <typename Visit>
void forEveryWorldState(Harness& h, Visit visit) {
  // Each call makes twelve visits: for each freeplay value, five car heights and then no car; the
  // next placeCar brings the car back.
  for (const bool freeplay : {true, false}) {
    h.game.setFreeplay(freeplay);
    for (const float height :
         {-100.0f, standin::kFloorHeight, 1000.0f, standin::kCeilingHeight, 1e30f}) {
      h.game.placeCar(Vector{0.0f, 0.0f, height});
      visit();
    }
    h.game.removeCar();
    visit();
  }
}

void checkRecord(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings)) {
    return;
  }
  const PluginExportRecord& record = *h.host.record();
  const std::pair<const char*, const char*> texts[] = {{"class name", record.className},
                                                       {"plugin name", record.pluginName},
                                                       {"plugin version", record.pluginVersion}};
  for (const auto& [what, text] : texts) {
    // Only an empty name fails; each of the three texts is read as a C string.
    if (*text == '\0') {
      findings.fail(std::string("the export record's ") + what + " is empty");
    }
  }
}

void checkSingleInstance(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings)) {
    return;
  }
  const PluginExportRecord& record = *h.host.record();
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* first = nullptr;
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* second = nullptr;
  // Both creations share one guarded call, so a throw from either ends the check with the same
  // step name.
  guarded(named("createInstance"), [&] {
    first = record.createInstance();
    second = record.createInstance();
  });
  if (first == nullptr || first->get() == nullptr) {
    findings.fail("createInstance gave no instance");
    return;
  }
  if (first != second) {
    findings.fail("a second createInstance gave another handle");
  } else if (first->use_count() != 1) {
    findings.fail("the module's handle is not the only owner of the instance");
  }
  if (second != nullptr && first->get() != second->get()) {
    findings.fail("a second createInstance gave another instance");
  }
  // destroyInstance is called a second time after the check, so a module that cannot take a
  // repeated destroy throws and fails here.
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
  // The handles are read after destroyInstance, so this relies on them belonging to the module
  // rather than being freed by destroy.
  if (first->get() != nullptr || (second != nullptr && second->get() != nullptr)) {
    findings.fail("destroyInstance left the module's handle holding the instance");
  }
  guarded(named("destroyInstance"), [&] { record.destroyInstance(); });
}

void checkColdLoad(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  // Taken before unload so that the instance can still be looked at after destroyInstance.
  const auto* handle = h.host.handle();
  h.unload();
  if (handle->get() != nullptr) {
    findings.fail("destroyInstance left the module's handle holding the instance");
  }
  // Runs the module's exit-time clean-ups; these run plugin code, so an exception from them is
  // caught.
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
}

void checkLoadCycles(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings)) {
    return;
  }
  // Stops at the first failure, so a broken cycle reports once rather than once per remaining
  // cycle.
  for (int cycle = 1; cycle <= kLoadCycles && findings.failures.empty(); ++cycle) {
    if (!h.load(findings)) {
      // load has just added its failure last; the cycle number is prefixed, e.g. "load 37: ...".
      findings.failures.back() = "load " + std::to_string(cycle) + ": " + findings.failures.back();
      return;
    }
    // Read while the plugin is loaded, before unload.
    const standin::PluginId id = h.host.pluginId();
    h.unload();
    h.releasedEverything(id, "cycle " + std::to_string(cycle) + ": ", findings);
  }
}

void checkUnloadWithoutDestroy(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  const standin::PluginId id = h.host.pluginId();
  // Only onUnload runs; the two handles and the wrappers must then be given back by the module's
  // exit-time clean-ups.
  guarded(named("onUnload"), [&] { h.host.unloadKeepingInstance(); });
  guarded(named("the module's exit-time clean-ups"), [&] { h.host.closeModule(); });
  h.releasedEverything(id, "after the module was unloaded without destroyInstance, ", findings);
}

void checkNothingLeftAfterUnload(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  const standin::PluginId id = h.host.pluginId();
  const std::set<std::string> commands = h.commandNames();
  h.runEveryCommand();  // so that the plugin hooks whatever it hooks
  if (h.host.handle()->use_count() != 1) {
    // e.g. a use count of 3 reports "2 more owners".
    findings.fail("while loaded, something besides the module's handle owns the instance (" +
                  std::to_string(h.host.handle()->use_count() - 1) +
                  " more owners, such as a callable given to the host): it would outlive "
                  "destroyInstance");
  }
  // Taken before unload, which is when the registrations are expected to go.
  const auto events = h.game.hookedEvents(id);
  h.unload();
  if (h.game.registrationCount(id) != 0) {
    findings.fail("registrations are left after unload");
  }
  for (const auto& event : events) {
    // fireEvent's count of handlers reached must be zero once the plugin is gone.
    if (h.game.fireEvent(event) != 0) {
      findings.fail("event '" + event + "' still reaches the plugin after unload");
    }
  }
  for (const auto& name : commands) {
    // runCommand must report that nothing ran for a command the plugin registered.
    if (h.game.runCommand(name, {})) {
      findings.fail("command '" + name + "' still runs after unload");
    }
  }
  h.releasedEverything(id, "", findings);
}

void checkCommandWordLists(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  // Each command gets three word lists: none, 10000 words of 100 'w' each (about a megabyte), and
  // empty, blank, tab and "#" words.
  const std::vector<std::vector<std::string>> lists = {
      {}, std::vector<std::string>(10000, std::string(100, 'w')), {"", " ", "\t", "#"}};
  for (const auto& name : h.commandNames()) {
    for (const auto& words : lists) {
      h.command(name, words);
    }
  }
  h.unload();
}

void checkEventsInEveryState(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  // Commands run first so that events a command hooks are in the list.
  h.runEveryCommand();
  const auto events = h.game.hookedEvents(h.host.pluginId());
  forEveryWorldState(h, [&] {
    for (const auto& event : events) {
      h.fire(event);
      // The clock moves on between events so that handlers that depend on elapsed time see it
      // change.
      h.game.advanceClock(0.5f);
    }
  });
  h.unload();
}

std::string microseconds(double value) {
  char text[32];
  // "µs" is two bytes in UTF-8; 32 bytes leave room for a seven-digit value.
  std::snprintf(text, sizeof text, "%.1f µs", value);
  return text;
}

void checkEventCost(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings) || !h.load(findings)) {
    return;
  }
  h.runEveryCommand();
  const auto events = h.game.hookedEvents(h.host.pluginId());
  // No hooked events means there is nothing to time; the check passes with a note.
  if (events.empty()) {
    findings.note("the plugin hooks no game event");
    h.unload();
    return;
  }
  std::vector<double> costs;
  forEveryWorldState(h, [&] {
    for (int round = 0; round < kEventRounds; ++round) {
      for (const auto& event : events) {
        // Only the fire call is timed; advancing the clock stays outside the measurement.
        const auto start = std::chrono::steady_clock::now();
        h.fire(event);
        const std::chrono::duration<double, std::micro> cost =
            std::chrono::steady_clock::now() - start;
        costs.push_back(cost.count());
        h.game.advanceClock(0.25f);
      }
    }
  });
  h.unload();
  std::sort(costs.begin(), costs.end());
  // Costs are sorted, so these are order statistics: with one hooked event there are 12 states ×
  // 50 rounds = 600 costs, giving the median at index 300 and the 99th percentile at index 594.
  // For an even count the median is the upper middle value.
  const double median = costs[costs.size() / 2];
  const double p99 = costs[costs.size() * 99 / 100];
  findings.note("median " + microseconds(median) + ", 99th percentile " + microseconds(p99) +
                " over " + std::to_string(costs.size()) + " events");
  // Only the median can fail the check; the 99th percentile is just a note.
  if (median > kEventBudgetMicroseconds) {
    findings.fail("the median game event costs " + microseconds(median) +
                  ", above 1 ms (an eighth of a 120 Hz physics frame)");
  }
}

void checkResourcesLeft(const fs::path& module, CheckFindings& findings) {
  Harness h;
  if (!h.open(module, findings)) {
    return;
  }
  // Counted after the module is opened, so only what happens between load and unload is measured,
  // not the module's own opening.
  const ProcessResources before = countProcessResources();
  if (!h.load(findings)) {
    return;
  }
  h.runEveryCommand();
  for (const auto& event : h.game.hookedEvents(h.host.pluginId())) {
    h.fire(event);
  }
  h.unload();
  const ProcessResources after = countProcessResources();
  // Whether a count exists is taken from the first snapshot; a drop in either count is never
  // reported.
  if (!before.threadsCounted) {
    findings.note("threads not counted here: " + before.whyNotThreads);
  } else if (after.threads > before.threads) {
    findings.fail(std::to_string(after.threads - before.threads) +
                  " more threads running after unload than before the load");
  }
  if (!before.filesCounted) {
    findings.note("open files not counted here: " + before.whyNotFiles);
  } else if (after.files > before.files) {
    findings.fail(std::to_string(after.files - before.files) +
                  " more files or handles open after unload than before the load");
  }
}

void checkHeapPerCycle(const fs::path& module, CheckFindings& findings) {
  if (liveHeapBlocks == nullptr) {
    findings.skipped = heapUncountable;
    return;
  }
  Harness h;
  if (!h.open(module, findings)) {
    return;
  }
  auto cycle = [&] {
    if (!h.load(findings)) {
      return false;
    }
    h.unload();
    h.game.clearChat();  // the host's chat box is not the plugin's memory
    return true;
  };
  // Warm-up cycles let one-time allocations settle before the blocks are counted.
  for (int i = 0; i < kHeapWarmUpCycles; ++i) {
    if (!cycle()) {
      return;
    }
  }
  const std::size_t before = liveHeapBlocks();
  for (int i = 0; i < kHeapMeasuredCycles; ++i) {
    if (!cycle()) {
      return;
    }
  }
  const std::size_t after = liveHeapBlocks();
  // The unsigned difference is only taken when the count grew; e.g. 5000 before and 5150 after
  // gives "1.50 heap blocks left per load/unload cycle (150 over 100 cycles)".
  if (after > before) {
    char perCycle[32];
    std::snprintf(perCycle, sizeof perCycle, "%.2f",
                  static_cast<double>(after - before) / kHeapMeasuredCycles);
    findings.fail(std::string(perCycle) + " heap blocks left per load/unload cycle (" +
                  std::to_string(after - before) + " over " + std::to_string(kHeapMeasuredCycles) +
                  " cycles)");
  }
}

// --- the child's verdict ---------------------------------------------------------------------

// Gives the scratch working directory a data folder, as an installed host has, and enters it.
[[nodiscard]] bool enterScratch(const fs::path& scratch, std::string& reason) {
  std::error_code error;
  // create_directories makes the scratch folder itself too if it is missing.
  fs::create_directories(scratch / "corvane" / "data", error);
  if (!error) {
    // The directory is only entered after the folders were made; an error from either step is
    // reported the same way.
    fs::current_path(scratch, error);
  }
  if (error) {
    reason = error.message();
    return false;
  }
  return true;
}

// The verdict file holds one record per line, so a newline inside a message would split it into a
// record that readVerdict ignores.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

[[nodiscard]] bool writeVerdict(const fs::path& path, const CheckFindings& findings) {
  // Records go out as kind, tab, text: the skip first, then failures, then notes; a failed open or
  // write shows in out.fail() after close.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!findings.skipped.empty()) {
    out << "skip\t" << oneLine(findings.skipped) << "\n";
  }
  for (const auto& failure : findings.failures) {
    out << "fail\t" << oneLine(failure) << "\n";
  }
  for (const auto& note : findings.notes) {
    out << "note\t" << oneLine(note) << "\n";
  }
  out.close();
  return !out.fail();
}

// Returns false only when the file cannot be opened: an empty file reads as a passing check,
// unknown kinds are ignored, and a line with no tab gives an empty text.
[[nodiscard]] bool readVerdict(const fs::path& path, CheckFindings& findings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    std::string text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (kind == "skip") {
      findings.skipped = std::move(text);
    } else if (kind == "fail") {
      findings.fail(std::move(text));
    } else if (kind == "note") {
      findings.note(std::move(text));
    }
  }
  return true;
}

void runCatching(const ValidationCheck& check, const fs::path& module, CheckFindings& findings) {
  try {
    // PluginThrew already holds a message naming the plugin call; other exceptions come from the
    // check's own code.
    check.run(module, findings);
  } catch (const PluginThrew& threw) {
    findings.fail(threw.description);
  } catch (const std::exception& error) {
    findings.fail(typeName(error) + " escaped the check: " + error.what());
  } catch (...) {
    findings.fail("an exception that is not a std::exception escaped the check");
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    // Parts are joined with "; ", e.g. {"a", "b"} gives "a; b".
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

// What the child's end says about the check, when it did not end by itself.
std::string abnormalEnd(const SubprocessResult& result, int timeoutSeconds) {
  // Checked in this order; an empty result means the child ended by itself and its verdict file
  // should be read.
  if (!result.started) {
    return "the check's process could not be started";
  }
  if (result.timedOut) {
    return "timed out after " + std::to_string(timeoutSeconds) + " s";
  }
  if (result.crashed) {
    return "crashed: " + result.crash;
  }
  return {};
}

}  // namespace

void setLiveHeapBlockCounter(LiveHeapBlocks counter, const char* whyNot) {
  // Must be called in the process that runs the checks, i.e. the child, for the heap check to
  // count anything; the reason is copied into a string.
  liveHeapBlocks = counter;
  heapUncountable = whyNot;
}

const std::vector<ValidationCheck>& validationChecks() {
  // Built once, on the first call; the order here is the order validateModule runs and reports the
  // checks, and each id is what the child receives after --run-check.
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
      {"event-time", "time per game event", checkEventCost},
      {"resources-left", "threads and open files left after unload", checkResourcesLeft},
      {"heap-per-cycle", "heap blocks left per load/unload cycle", checkHeapPerCycle},
  };
  return checks;
}

int runValidationCheck(const std::string& id, const fs::path& module, const fs::path& workFolder,
                       const fs::path& verdictPath) {
  const auto& checks = validationChecks();
  const auto check = std::find_if(checks.begin(), checks.end(),
                                  [&id](const ValidationCheck& c) { return id == c.id; });
  if (check == checks.end()) {
    // An unknown id writes no verdict, so the parent reports "the check ended without a verdict
    // (exit status 2)".
    return 2;
  }
  CheckFindings findings;
  std::error_code error;
  // Made absolute before enterScratch changes the current directory; relative paths would
  // otherwise resolve inside the scratch folder.
  const fs::path absoluteModule = fs::absolute(module, error);
  const fs::path absoluteVerdict = fs::absolute(verdictPath, error);
  // The plugin may write files: it gets a working directory of its own, with a data folder,
  // and never runs anywhere else. The parent made it and removes it.
  std::string reason;
  if (!enterScratch(workFolder, reason)) {
    findings.fail("the host could not enter the check's scratch working directory: " + reason);
  } else {
    runCatching(*check, absoluteModule, findings);
  }
  if (!writeVerdict(absoluteVerdict, findings)) {
    return 2;
  }
  // The parent reads the verdict whatever this status is; the status only appears in its message
  // when no verdict could be read.
  return findings.failures.empty() ? 0 : 1;
}

namespace {

// The bytes kept of each stream a check's child writes.
constexpr std::size_t kChildOutputLimit = 64 * 1024;

// Runs one check in a child of its own, in a working directory that this process makes and
// removes, whatever the child did.
CheckFindings runCheckInChild(const ValidationCheck& check, const fs::path& module,
                              const fs::path& runFolder, const ValidationRun& run,
                              bool& interrupted) {
  CheckFindings findings;
  const fs::path work = runFolder / check.id;
  // The verdict sits beside the work folder, not inside it, so it survives
  // removeScratchDirectory(work) below until the run folder goes.
  const fs::path verdict = runFolder / (std::string(check.id) + ".verdict");
  std::error_code error;
  // create_directory, not create_directories: the run folder must already exist.
  fs::create_directory(work, error);
  if (error) {
    findings.fail("the host could not make the check's scratch working directory: " +
                  error.message());
    return findings;
  }
  SubprocessOptions options;
  options.timeoutSeconds = run.timeoutSeconds;
  options.captureErrors = true;  // the plugin's to spill: it never reaches the report
  options.captureLimit = kChildOutputLimit;
  options.interrupt = run.interrupt;
  const SubprocessResult result = runSubprocess(
      currentExecutable(), {"--run-check", check.id, utf8Of(module), utf8Of(work), utf8Of(verdict)},
      options);
  // Passed back to validateModule, which stops the run and throws away these findings.
  interrupted = result.interrupted;
  if (std::string end = abnormalEnd(result, run.timeoutSeconds); !end.empty()) {
    findings.fail(end);
  } else if (!readVerdict(verdict, findings)) {
    findings.fail("the check ended without a verdict (exit status " +
                  std::to_string(result.exitCode) + ")");
  }
  std::string reason;
  // A folder that cannot be removed gives a warning on run.errors and leaves the check's result
  // unchanged.
  if (!removeScratchDirectory(work, reason)) {
    *run.errors << "corvane-host: warning: cannot remove a check's scratch folder " << reason
                << "\n";
  }
  return findings;
}

}  // namespace

int validateModule(const fs::path& module, const ValidationRun& run, std::ostream& out) {
  out << "Validating " << utf8Of(module) << "\n";
  fs::path runFolder;
  std::string reason;
  if (!makeScratchDirectory("corvane-validate", runFolder, reason)) {
    out << "corvane-host: cannot make a folder for the checks: " << reason << "\n";
    return 1;
  }
  std::error_code error;
  const fs::path absoluteModule = fs::absolute(module, error);
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  bool interrupted = false;
  for (const auto& check : validationChecks()) {
    const CheckFindings findings =
        runCheckInChild(check, absoluteModule, runFolder, run, interrupted);
    // The interrupted check is neither printed nor counted.
    if (interrupted) {
      break;
    }
    // Failures decide the result before a skip, so a check that recorded both counts as failed.
    if (!findings.failures.empty()) {
      ++failed;
      out << "  FAIL  " << check.title << ": " << joined(findings.failures) << "\n";
    } else if (!findings.skipped.empty()) {
      ++skipped;
      out << "  SKIP  " << check.title << ": " << findings.skipped << "\n";
    } else {
      ++passed;
      // Notes follow the title after ": " only when there are any.
      out << "  PASS  " << check.title << (findings.notes.empty() ? "" : ": ")
          << joined(findings.notes) << "\n";
    }
  }
  if (!removeScratchDirectory(runFolder, reason)) {
    *run.errors << "corvane-host: warning: cannot remove the validation's scratch folder " << reason
                << "\n";
  }
  if (interrupted) {
    out << "Validation interrupted\n";
    return -1;
  }
  // The total counts only checks that ended, since an interruption returns before this point.
  out << "Validation: " << passed + failed + skipped << " checks, " << passed << " passed, "
      << failed << " failed";
  if (skipped > 0) {
    out << ", " << skipped << " skipped";
  }
  out << "\n";
  // Skipped checks do not change the status; only a failed one makes it 1.
  return failed == 0 ? 0 : 1;
}

}  // namespace host
