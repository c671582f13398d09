#include "Skydash.h"

#include <charconv>
#include <cmath>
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

namespace skydash {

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

namespace fs = std::filesystem;

// Where the record is: its own path, or the file that a link there names (the link stays a
// link). What is neither a regular file nor a link to one is no record and is never opened:
// a FIFO could block an open, and a folder or device holds no best.
struct RecordSite {
  enum class Kind { Missing, File, NotARecord } kind;
  std::string path;
};

RecordSite locateRecord(const std::string& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::not_found) {
    return {RecordSite::Kind::Missing, path};
  }
  if (type == fs::file_type::regular) {
    return {RecordSite::Kind::File, path};
  }
  if (type == fs::file_type::symlink) {
    const fs::path target = fs::canonical(path, error);
    if (!error && fs::status(target, error).type() == fs::file_type::regular) {
      return {RecordSite::Kind::File, target.string()};
    }
  }
  return {RecordSite::Kind::NotARecord, {}};
}

bool nothingAt(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

// What a best reads back as from the record: its text keeps six significant digits.
float asStored(float best) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<double>(best),
                                     std::chars_format::general, 6);
  float stored = best;
  std::from_chars(text, written.ptr, stored);
  return stored;
}

// Moves a finished file over the record in one step, replacing it.
bool replaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  // The C library's rename does not replace an existing file here.
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Pending files left over by an earlier store (a crash, a power cut) are never touched; the
// store takes the next free name instead.
constexpr int kPendingNames = 100;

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

// The record's text never depends on the process's locale: '.' as the decimal point, no
// grouping. Imbued at every open, since the host may change the global locale at any time.
void Skydash::openRecord(const std::string& path, std::ios::openmode mode) {
  dataFile.imbue(std::locale::classic());
  dataFile.open(path, mode);
}

Skydash::StoredBest Skydash::readRecord(const std::string& path, std::ios::openmode mode) {
  openRecord(path, mode);
  if (dataFile.rdstate() != std::ios::goodbit) {
    return {false, std::nullopt};
  }
  // A record that does not read as a number counts as no record; the next new best replaces it.
  float stored = 0.0f;
  const bool read = static_cast<bool>(dataFile >> stored);
  dataFile.close();
  return {true, read ? std::optional<float>(stored) : std::nullopt};
}

bool Skydash::writeBest(float best) {
  dataFile << best;
  dataFile.close();
  return !dataFile.fail();
}

void Skydash::restoreAllTimeBest() {
  const RecordSite site = locateRecord(dataFilePath);
  if (site.kind != RecordSite::Kind::File) {
    return;
  }
  if (const StoredBest stored = readRecord(site.path, std::ios::in); stored.best) {
    allTimeBest = *stored.best;
  }
}

void Skydash::storeAllTimeBest(float best) {
  const RecordSite site = locateRecord(dataFilePath);
  if (site.kind == RecordSite::Kind::NotARecord) {
    return;
  }
  if (site.kind == RecordSite::Kind::File) {
    // Another game may have written a better best since, or the record may have been
    // unreadable at load: it is never made worse. Renaming would also replace a record that
    // may not be written, so it is read for writing where it can be, and so tells both.
    StoredBest stored = readRecord(site.path, std::ios::in | std::ios::out);
    const bool writable = stored.readable;
    if (!writable) {
      stored = readRecord(site.path, std::ios::in);
    }
    if (!stored.readable) {
      return;
    }
    if (stored.holdsBest() && *stored.best <= asStored(best)) {
      allTimeBest = *stored.best;
      return;
    }
    if (!writable) {
      return;
    }
  }
  const bool exists = site.kind == RecordSite::Kind::File;
  if (replaceThroughPendingFile(site.path, exists, best) == PendingWrite::NotCreated && exists) {
    // No new file can be made beside the record, but the record itself may be written.
    openRecord(site.path, std::ios::out | std::ios::trunc);
    if (dataFile.rdstate() == std::ios::goodbit) {
      static_cast<void>(writeBest(best));
    }
  }
}

// Written beside the record and moved over it only once complete, so that a failed write (a
// full disk) leaves the old record as it was. Created exclusively: an existing entry of that
// name, a link above all, is never opened, let alone written through.
Skydash::PendingWrite Skydash::replaceThroughPendingFile(const std::string& record,
                                                         bool recordExists, float best) {
  const std::string base = record + PENDING_RECORD_SUFFIX;
  for (int attempt = 0; attempt < kPendingNames; ++attempt) {
    const std::string pending = attempt == 0 ? base : base + "." + std::to_string(attempt);
    if (!nothingAt(pending)) {
      continue;
    }
    openRecord(pending, std::ios::out | std::ios::trunc | std::ios::noreplace);
    if (dataFile.rdstate() != std::ios::goodbit) {
      if (nothingAt(pending)) {
        return PendingWrite::NotCreated;
      }
      continue;
    }
    std::error_code error;
    if (!writeBest(best)) {
      fs::remove(pending, error);
      return PendingWrite::Failed;
    }
    if (recordExists) {
      fs::permissions(pending, fs::status(record, error).permissions(), error);
    }
    if (!replaceFile(pending, record)) {
      fs::remove(pending, error);
      return PendingWrite::Failed;
    }
    return PendingWrite::Replaced;
  }
  return PendingWrite::NotCreated;
}

bool Skydash::clearStoredBest() {
  // Emptied in place: no open, so nothing that is no record can block it (a FIFO or a folder
  // refuses to be truncated), and a linked record is emptied where the link points.
  std::error_code error;
  fs::resize_file(dataFilePath, 0, error);
  if (!error) {
    return true;
  }
  const RecordSite site = locateRecord(dataFilePath);
  if (site.kind == RecordSite::Kind::NotARecord) {
    return true;
  }
  if (site.kind == RecordSite::Kind::Missing) {
    openRecord(site.path, std::ios::out | std::ios::trunc);  // created empty, where it can be
    if (dataFile.rdstate() == std::ios::goodbit) {
      dataFile.close();
    }
    return true;
  }
  return !readRecord(site.path, std::ios::in).holdsBest();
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
  // The clock went back during the run (a restarted session), or the readings were not finite:
  // no time to report or keep.
  if (!(runTime >= 0.0f) || std::isinf(runTime)) {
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
  if (!clearStoredBest()) {
    gameHandle->LogToChatbox("All Time Best could not be reset", CHAT_SENDER);
    return;
  }
  gameHandle->LogToChatbox("All Time Best has been reset", CHAT_SENDER);
  allTimeBest = -1.0f;
}

}  // namespace skydash
