#include "platform/ProcessState.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

// Every check's child judges the process's state (runCheck); this one gives the plugin an
// ordinary session to change it in, and says what cannot be read here.
void processState(CheckContext& c) {
  const ProcessState now = readProcessState();
  for (const auto& unread : now.unread) {
    c.findings.note("not compared here: " + unread);
  }
  c.findings.measure("settings_compared",
                     static_cast<double>(now.process.size() + now.system.size()));
  if (!c.harness.load(c.findings)) {
    return;
  }
  c.harness.runEveryCommand();
  playOrdinarySession(c.harness);
}

}  // namespace host::checks
