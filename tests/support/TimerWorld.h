#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <standin/SimGame.h>

#include "Skydash.h"
#include "WorkDir.h"

namespace testing_support {

inline const std::filesystem::path kRecordPath = skydash::RECORD_PATH;
inline const std::filesystem::path kPendingPath =
    std::string(skydash::RECORD_PATH) + skydash::PENDING_RECORD_SUFFIX;

// One Skydash instance wired to a fresh simulated game, in a fresh working directory that has
// the data folder (unless told otherwise). Handlers and commands are called directly or
// through the host, as the test needs.
struct TimerWorld {
  explicit TimerWorld(bool withDataFolder = true) {
    if (withDataFolder) {
      std::filesystem::create_directories(kRecordPath.parent_path());
    }
    plugin->cvarManagerHandle = handles.cvarManager;
    plugin->gameHandle = handles.game;
  }
  ~TimerWorld() { game.withdraw(handles.id); }

  void carAt(float height) { game.placeCar(Vector{0.0f, 0.0f, height}); }

  // A run started on the floor at the given clock reading.
  void startRunAt(float clock) {
    carAt(17.0f);
    game.setClock(clock);
    plugin->handleJumpPressed();
  }
  // The collision at the ceiling at the given clock reading.
  void hitCeilingAt(float clock) {
    carAt(2000.0f);
    game.setClock(clock);
    plugin->handleRigidBodyCollision();
  }

  std::vector<std::string> chatTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : game.chat()) {
      texts.push_back(message.text);
    }
    return texts;
  }
  bool allFromSkydash() const {
    for (const auto& message : game.chat()) {
      if (message.sender != "CORVANE") {
        return false;
      }
    }
    return true;
  }

  std::optional<std::string> record() const { return readFile(kRecordPath); }
  void writeRecord(const std::string& bytes) const { writeFile(kRecordPath, bytes); }

  ScopedWorkDir dir;
  standin::SimGame game;
  standin::PluginHandles handles = game.connectPlugin();
  // make_shared value-initialises, as getPlugin does: the instance starts zero-filled.
  std::shared_ptr<skydash::Skydash> plugin = std::make_shared<skydash::Skydash>();
};

// Records the operations of every call the plugin makes into the host.
struct CallLog {
  explicit CallLog(standin::SimGame& game) {
    game.setCallObserver([this](const standin::HostCall& call) { calls.push_back(call); });
  }
  std::vector<standin::HostOp> ops() const {
    std::vector<standin::HostOp> result;
    for (const auto& call : calls) {
      result.push_back(call.op);
    }
    return result;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& call : calls) {
      result.push_back(call.text);
    }
    return result;
  }
  std::vector<standin::HostCall> calls;
};

}  // namespace testing_support
