// Arbitrary bytes as a session script for the host's session reader, played against the built
// module: malformed lines must give errors, never a crash; and each command a line reads, the
// table writes as a line that reads back as the same command.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <standin/SimGame.h>

#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "hosting/PluginHost.h"
#include "session/Session.h"
#include "session/SessionReader.h"

using namespace host;

namespace fs = std::filesystem;

namespace {
standin::SimGame* game = nullptr;
PluginHost* pluginHost = nullptr;
}  // namespace

namespace {

bool same(const SessionCommand& a, const SessionCommand& b) {
  const bool sameValue = a.value == b.value || (std::isnan(a.value) && std::isnan(b.value));
  return a.kind == b.kind && a.on == b.on && sameValue && a.name == b.name && a.words == b.words;
}

// Each line as the session reads it at a prompt, written by the table and read again.
void readBackEachLine(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::optional<SessionCommand> command;
    std::optional<SessionCommand> again;
    std::string reason;
    if (!parseSessionLine(line, command, reason, SessionPlace::Prompt) || !command) {
      continue;
    }
    const std::string written = sessionLine(*command);
    if (!parseSessionLine(written, again, reason, SessionPlace::Prompt) || !again ||
        !same(*command, *again)) {
      std::fprintf(stderr, "%s reads back otherwise as %s\n", shownInput(line).c_str(),
                   shownInput(written).c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path module = builtModule("skydash");
  // Static: removed when the fuzzer exits.
  static ScratchFolder root = enteredScratchOrAbort("skydash-fuzz-session", kDataFolder);
  game = new standin::SimGame();
  game->setChatLimit(16);
  pluginHost = new PluginHost(*game);
  std::string error;
  if (!pluginHost->openModule(module, error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", module.c_str(), error.c_str());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input starts from a fresh instance in the starting world.
  pluginHost->unload();
  game->setFreeplay(true);
  game->placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
  game->setClock(0.0f);
  std::string error;
  if (!pluginHost->load(error)) {
    std::fprintf(stderr, "cannot load: %s\n", error.c_str());
    std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  readBackEachLine(text);
  std::istringstream script(text);
  std::ostringstream errors;
  Session session(*game, *pluginHost);
  // As at a prompt, so that every line is read whatever came before it.
  std::ostringstream output;
  const Session::End end = session.play({script, "fuzz", /*interactive=*/true}, errors, output);
  if (end.kind == Session::End::Kind::PluginThrew) {
    std::fprintf(stderr, "%s\n", end.message.c_str());
    std::abort();
  }
  if (!pluginHost->isLoaded() && !pluginHost->load(error)) {
    std::fprintf(stderr, "cannot load after the script: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
