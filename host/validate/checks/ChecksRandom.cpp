// The random-sessions check in its children: a probe of what the plugin hooks and registers,
// and the playing of one session script as corvane-host plays it.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "common/Utf8Path.h"
#include "session/RandomSession.h"
#include "session/Session.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

namespace fs = std::filesystem;

namespace {

void probe(CheckContext& c) {
  Harness& h = c.harness;
  std::set<std::string> events;
  std::set<std::string> commands;
  const auto collect = [&] {
    const auto hooked = h.game.hookedEvents(h.host.pluginId());
    events.insert(hooked.begin(), hooked.end());
    const auto registered = h.commandNames();
    commands.insert(registered.begin(), registered.end());
  };
  collect();
  for (const auto& name : h.commandNames()) {
    h.command(name);
    collect();
  }
  h.unload();
  TargetsFound found;
  std::copy_if(events.begin(), events.end(), std::back_inserter(found.events), eventCanBeSaid);
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(found.commands),
               commandCanBeSaid);
  c.findings.tellPlan(std::move(found));
}

// The host handles each load's plugin has given back, counted as they go: the game's own log of
// them keeps only the latest.
using ReleasesByLoad = std::map<standin::PluginId, int>;

// After the session, as corvane-host ends one: the plugin unloaded, and nothing of any of its
// loads left with the host.
void endSession(Harness& h, standin::PluginId firstLoad, const ReleasesByLoad& released,
                CheckFindings& findings) {
  const std::string when = "after the session, ";
  const std::size_t before = findings.failures.size();
  if (h.host.isLoaded()) {
    h.unloadLeavingNothing(findings, when);
  } else {
    h.releasedEverything(h.host.pluginId(), when, findings);
  }
  for (standin::PluginId id = firstLoad; id <= h.host.pluginId(); ++id) {
    if (findings.failures.size() != before) {
      break;
    }
    if (h.game.registrationCount(id) != 0) {
      findings.fail(when + "registrations are left after unload");
    }
    const auto found = released.find(id);
    if (found == released.end() || found->second != 2) {
      findings.fail(when + "the plugin of an earlier load still holds " +
                    std::to_string(2 - (found == released.end() ? 0 : found->second)) +
                    " of its two host handles after it was destroyed");
    }
  }
  if (findings.failures.size() != before) {
    findings.tellPlan(ScriptLeftSomething{});
  }
}

// Plays the script as `corvane-host MODULE SCRIPT` does, from the same start: loaded.
void play(CheckContext& c, const fs::path& script) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  const standin::PluginId firstLoad = h.host.pluginId();
  // Shared with the observer, which outlives this call when the plugin throws.
  const auto released = std::make_shared<ReleasesByLoad>();
  h.game.setHandleReleaseObserver(
      [released](const standin::HandleRelease& release) { ++(*released)[release.plugin]; });
  std::ifstream in(script);
  if (!in) {
    findings.fail("the host cannot read the session script " + utf8Of(script));
    return;
  }
  Session session(h.game, h.host);
  std::ostringstream errors;
  std::ostringstream chat;
  const Session::End end =
      session.play({in, utf8Of(script.filename()), false, nullptr, nullptr}, errors, chat);
  switch (end.kind) {
    case Session::End::Kind::EndOfInput:
      endSession(h, firstLoad, *released, findings);
      return;
    case Session::End::Kind::PluginThrew:
      findings.fail(end.message);
      findings.tellPlan(ScriptThrew{end.escaped});
      break;
    case Session::End::Kind::ScriptError:
      findings.tellPlan(ScriptInvalid{end.message});
      break;
    default:
      findings.fail("the session script could not be played to its end");
      break;
  }
  h.unload();
}

}  // namespace

void randomSessions(CheckContext& c) {
  if (std::holds_alternative<ProbeTargets>(c.task)) {
    probe(c);
  } else if (const auto* script = std::get_if<PlayScript>(&c.task)) {
    play(c, script->script);
  } else {
    c.findings.fail("random-sessions takes a probe or a script to play");
    c.harness.unload();
  }
}

constexpr ValidationCheck kRandomSessionsCheck{
    .id = "random-sessions",
    .title = "seeded random sessions, a failure shrunk to a script",
    .needs = CheckNeeds::Loaded,
    .run = randomSessions,
    .plan = randomSessionsPlan,
    .seeded = true};

std::vector<ValidationCheck> randomChecks() {
  return {kRandomSessionsCheck};
}

}  // namespace host::checks
