#include "Skydash.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <locale>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/CarWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/ServerWrapper.h>

namespace {

// What the plugin hands to the host: which member to run and on which instance. The call's
// argument (the event's name, or the command's words) is dropped. Owns nothing, so the host must
// drop it before the instance goes.
struct EventCallable {
  void (Skydash::*handler)();
  Skydash* plugin;
  void operator()(const std::string& /*eventName*/) const { (plugin->*handler)(); }
};

struct CommandCallable {
  void (Skydash::*command)();
  Skydash* plugin;
  void operator()(const std::vector<std::string>& /*words*/) const { (plugin->*command)(); }
};

static_assert(std::is_trivially_copyable_v<EventCallable>);
static_assert(std::is_trivially_copyable_v<CommandCallable>);

// The record's text never depends on the process's locale: '.' as the decimal point, no
// grouping. Imbued at every open, since the host may change the global locale at any time.
//
// The stream gets a buffer of its own instead of allocating one at every open; the record is one
// short number. One buffer serves every instance: each operation opens and closes the file
// within itself, and the host runs one operation at a time.
void openRecord(std::fstream& stream, const char* path, std::ios::openmode mode) {
  static char buffer[128];
  stream.rdbuf()->pubsetbuf(buffer, sizeof buffer);
  stream.imbue(std::locale::classic());
  stream.open(path, mode);
}

// Moves a finished file over the record in one step, replacing it.
bool replaceFile(const char* from, const char* to) {
#if defined(_WIN32)
  // The C library's rename does not replace an existing file here.
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return !error;
#else
  return std::rename(from, to) == 0;
#endif
}

std::string resultLine(float runTime, float sessionBest, float allTimeBest) {
  std::string line;
  line.reserve(96);
  line += "Time to ceiling: ";
  line += formatSeconds(runTime);
  line += " s. Best time (Session): ";
  line += formatSeconds(sessionBest);
  line += " s. All Time Best: ";
  line += formatSeconds(allTimeBest);
  line += " s";
  return line;
}

}  // namespace

std::string formatSeconds(float seconds) {
  if (seconds >= -0.01f && seconds <= 0.01f) {
    return "0.0000";
  }
  // Wide enough for the largest float in fixed notation with three decimals.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(seconds),
                                    std::chars_format::fixed, 3);
  return std::string(buffer, result.ptr);
}

// --- lifecycle -------------------------------------------------------------------------------

void Skydash::onLoad() {
  cvarManagerHandle->registerCvar("reset_all_time_best", "0", "Reset All Time Best", true, false,
                                  0.0f, false, 0.0f, true);
  cvarManagerHandle->registerNotifier("reset_all_time_best",
                                      CommandCallable{&Skydash::resetAllTimeBest, this},
                                      "reset all time best", 0);
  cvarManagerHandle->registerCvar("toggle_on_off", "0", "Toggle Timer On/Off", true, false, 0.0f,
                                  false, 0.0f, true);
  cvarManagerHandle->registerNotifier("toggle_on_off", CommandCallable{&Skydash::toggleTimer, this},
                                      "Toggle Timer On / Off", 0);
  restoreAllTimeBest();
  if (gameHandle->IsInFreeplay()) {
    gameHandle->LogToChatbox("Skydash Loaded", CHAT_SENDER);
  }
}

void Skydash::onUnload() {
  gameHandle->LogToChatbox("Skydash Unloaded", CHAT_SENDER);
}

// --- record file -----------------------------------------------------------------------------

void Skydash::restoreAllTimeBest() {
  openRecord(dataFile, dataFilePath.c_str(), std::ios::in | std::ios::out);
  if (dataFile.rdstate() != std::ios::goodbit) {
    return;
  }
  // A record that does not read as a number counts as no record; the next new best replaces it.
  float stored = 0.0f;
  if (dataFile >> stored) {
    allTimeBest = stored;
  }
  dataFile.close();
}

bool Skydash::recordMayBeReplaced() {
  // The store replaces the record by renaming, which would also replace a record that may not
  // be written. Only a record that opens for writing, or none at all, may be replaced.
  openRecord(dataFile, dataFilePath.c_str(), std::ios::in | std::ios::out);
  if (dataFile.is_open()) {
    dataFile.close();
    return true;
  }
  std::error_code error;
  return std::filesystem::symlink_status(dataFilePath, error).type() ==
         std::filesystem::file_type::not_found;
}

void Skydash::storeAllTimeBest(float best) {
  if (!recordMayBeReplaced()) {
    return;
  }
  // Written beside the record and moved over it only once complete, so that a failed write
  // (a full disk) leaves the old record as it was.
  openRecord(dataFile, PENDING_RECORD_PATH, std::ios::out | std::ios::trunc);
  if (dataFile.rdstate() != std::ios::goodbit) {
    return;
  }
  dataFile << best;
  dataFile.close();
  if (dataFile.fail() || !replaceFile(PENDING_RECORD_PATH, dataFilePath.c_str())) {
    std::remove(PENDING_RECORD_PATH);
  }
}

void Skydash::clearStoredBest() {
  openRecord(dataFile, dataFilePath.c_str(), std::ios::out | std::ios::trunc);
  if (dataFile.rdstate() == std::ios::goodbit) {
    dataFile.close();
  }
}

// --- run timing ------------------------------------------------------------------------------

void Skydash::handleJumpPressed() {
  if (!gameHandle->IsInFreeplay()) {
    return;
  }
  CarWrapper car = gameHandle->GetLocalCar();
  if (car.IsNull()) {
    return;
  }
  const double height = car.GetLocation().Z;
  if (!(height < START_HEIGHT_LIMIT)) {
    return;
  }
  gameHandle->LogToChatbox("Skydash Started...hurry!", CHAT_SENDER);
  startTime = gameHandle->GetGameEventAsServer().GetSecondsElapsed();
  timing = true;
}

void Skydash::handleRigidBodyCollision() {
  if (!gameHandle->IsInFreeplay()) {
    return;
  }
  CarWrapper car = gameHandle->GetLocalCar();
  if (car.IsNull()) {
    return;
  }
  const float height = car.GetLocation().Z;
  if (!(timing && height > FINISH_HEIGHT_LIMIT)) {
    return;
  }
  const float runTime = gameHandle->GetGameEventAsServer().GetSecondsElapsed() - startTime;
  // The clock went back during the run (a restarted session): no time to report or keep.
  if (!(runTime >= 0.0f)) {
    timing = false;
    return;
  }
  if (runTime < sessionBest || sessionBest < 0.0f) {
    sessionBest = runTime;
  }
  if (runTime < allTimeBest || allTimeBest < 0.0f) {
    allTimeBest = runTime;
    storeAllTimeBest(runTime);
  }
  gameHandle->LogToChatbox(resultLine(runTime, sessionBest, allTimeBest), CHAT_SENDER);
  timing = false;
}

// --- commands --------------------------------------------------------------------------------

void Skydash::toggleTimer() {
  if (enabled) {
    gameHandle->UnhookEvent(JUMP_PRESSED_EVENT);
    gameHandle->UnhookEvent(RIGID_BODY_COLLISION_EVENT);
    gameHandle->LogToChatbox("Skydash Off", CHAT_SENDER);
    enabled = false;
  } else {
    gameHandle->HookEvent(JUMP_PRESSED_EVENT, EventCallable{&Skydash::handleJumpPressed, this});
    gameHandle->HookEvent(RIGID_BODY_COLLISION_EVENT,
                          EventCallable{&Skydash::handleRigidBodyCollision, this});
    gameHandle->LogToChatbox("Skydash On", CHAT_SENDER);
    enabled = true;
  }
}

void Skydash::resetAllTimeBest() {
  clearStoredBest();
  gameHandle->LogToChatbox("All Time Best has been reset", CHAT_SENDER);
  allTimeBest = -1.0f;
}
