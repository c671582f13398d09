#include "Skydash.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <locale>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/CarWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/ServerWrapper.h>

#include "RecordSite.h"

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
namespace site = record_site;

// A best as the record holds it: as the stream writes a float by default (general notation,
// six significant digits, '.' as the decimal point), and one blank after it for the in-place
// write.
struct BestText {
  char chars[32];
  std::size_t size;  // of the number, without the blank
};

BestText recordText(float best) {
  BestText text;
  const auto written = std::to_chars(text.chars, text.chars + sizeof text.chars - 1,
                                     static_cast<double>(best), std::chars_format::general, 6);
  text.size = static_cast<std::size_t>(written.ptr - text.chars);
  text.chars[text.size] = ' ';
  return text;
}

// What a best reads back as from the record: its text keeps six significant digits.
float asStored(float best) {
  const BestText text = recordText(best);
  float stored = best;
  std::from_chars(text.chars, text.chars + text.size, stored);
  return stored;
}

// The pending file takes the first free name of PENDING_RECORD_NAMES. A leftover of an earlier
// store (one cut off by a crash or a power cut) is removed once it is stale, and its name taken, so
// that no more than these are ever left and a store's file calls stay bounded. Only a regular
// file that old and holding what a store writes is removed: a newer one may be another game's
// store under way, a file holding anything else is the player's, and anything else (a link, a
// folder) is no store's.
fs::path pendingName(const fs::path& record, int attempt) {
  fs::path name = record;
  name += PENDING_RECORD_SUFFIX;
  if (attempt > 0) {
    name += ".";
    name += std::to_string(attempt);
  }
  return name;
}

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool mayBeInANumber(int c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A record saved as UTF-16 (Notepad's "Unicode"), its byte-order mark already taken: its text
// is read as a narrow record's would be. A code unit beyond ASCII ends the number, as a byte
// that is no digit ends a narrow one.
std::optional<float> readUtf16Best(std::istream& in, bool bigEndian) {
  std::string number;
  bool inNumber = false;
  for (;;) {
    const int first = in.get();
    const int second = in.get();
    if (second == std::char_traits<char>::eof()) {
      break;  // the end, or an odd byte that belongs to no code unit
    }
    const int unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
    if (!inNumber && isBlank(unit)) {
      continue;
    }
    if (!mayBeInANumber(unit)) {
      break;
    }
    inNumber = true;
    number += static_cast<char>(unit);
  }
  std::istringstream text(number);
  text.imbue(std::locale::classic());
  float best = 0.0f;
  if (text >> best) {
    return best;
  }
  return std::nullopt;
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
  loadWith(COMMANDS);
}

void Skydash::loadWith(std::span<const Command> commands) {
  for (const Command& command : commands) {
    registerCommand(command);
  }
  restoreAllTimeBest();
  if (gameHandle->IsInFreeplay()) {
    gameHandle->LogToChatbox("Skydash Loaded", CHAT_SENDER);
  }
}

void Skydash::registerCommand(const Command& command) {
  cvarManagerHandle->registerCvar(command.name, "0", command.variableDescription, true, false, 0.0f,
                                  false, 0.0f, true);
  cvarManagerHandle->registerNotifier(command.name, CommandCallable{command.run, this},
                                      command.description, 0);
}

void Skydash::onUnload() {
  gameHandle->LogToChatbox("Skydash Unloaded", CHAT_SENDER);
}

// --- record file -----------------------------------------------------------------------------

// The record's text never depends on the process's locale: '.' as the decimal point, no
// grouping. Imbued at every open, since the host may change the global locale at any time.
void Skydash::openRecord(const fs::path& path, std::ios::openmode mode) {
  dataFile.imbue(std::locale::classic());
  dataFile.open(path, mode);
}

Skydash::RecordText Skydash::readOpenRecord() {
  // A record that does not read as a number counts as no record; the next new best replaces it.
  float stored = 0.0f;
  bool read = false;
  switch (dataFile.peek()) {
    case 0xEF:  // UTF-8's byte-order mark (Notepad's "UTF-8 with BOM")
      read = dataFile.get() == 0xEF && dataFile.get() == 0xBB && dataFile.get() == 0xBF &&
             dataFile >> stored;
      break;
    case 0xFE:
    case 0xFF: {
      const int first = dataFile.get();
      const int second = dataFile.get();
      const bool bigEndian = first == 0xFE && second == 0xFF;
      if (bigEndian || (first == 0xFF && second == 0xFE)) {
        const std::optional<float> best = readUtf16Best(dataFile, bigEndian);
        read = best.has_value();
        stored = best.value_or(0.0f);
      }
      break;
    }
    default:
      read = static_cast<bool>(dataFile >> stored);
      break;
  }
  // A read that failed sets the bad bit (the end of the text or a character that is no number
  // sets only the others). Closing a stream that was only read cannot change what it gave.
  RecordText text;
  text.readable = !dataFile.bad();
  if (text.readable && read) {
    text.best = stored;
  }
  dataFile.close();
  return text;
}

Skydash::RecordText Skydash::readRecord(const fs::path& record) {
  // Read in binary: a UTF-16 record's bytes must come through untranslated. The record's own
  // text holds no line end, so nothing else changes.
  openRecord(record, std::ios::in | std::ios::binary);
  if (dataFile.rdstate() != std::ios::goodbit) {
    return {};
  }
  return readOpenRecord();
}

Skydash::RecordProbe Skydash::probeRecord(const fs::path& record) {
  RecordProbe probe;
  probe.exists = true;
  openRecord(record, std::ios::in | std::ios::out | std::ios::binary);
  probe.writable = dataFile.rdstate() == std::ios::goodbit;
  probe.text = probe.writable ? readOpenRecord() : readRecord(record);
  return probe;
}

bool Skydash::writeBest(float best) {
  const BestText text = recordText(best);
  dataFile.write(text.chars, static_cast<std::streamsize>(text.size));
  dataFile.close();
  return !dataFile.fail();
}

void Skydash::restoreAllTimeBest() {
  const site::Site record = site::locate(dataFilePath);
  if (record.kind != site::Site::Kind::File) {
    return;
  }
  if (const RecordText text = readRecord(record.path); text.best) {
    allTimeBest = *text.best;
  }
}

// Each rule is one early return, in the order they decide.
bool Skydash::storeAllTimeBest(float best) {
  const site::Site where = site::locate(dataFilePath);
  if (where.kind == site::Site::Kind::Unreachable ||
      (where.kind == site::Site::Kind::Unknown && where.throughLink)) {
    return false;
  }
  // Only a regular file, or a link to one, is a record: anything else is left alone, and so is
  // what may be one (the look-up failed).
  if (where.kind == site::Site::Kind::NotARecord || where.kind == site::Site::Kind::Unknown) {
    return true;
  }
  const RecordProbe record =
      where.kind == site::Site::Kind::File ? probeRecord(where.path) : RecordProbe{};
  // A record that exists but cannot be read is left alone: it may hold a better best.
  if (record.exists && !record.text.readable) {
    return true;
  }
  // The record never gets worse: a best at or below the new one (at the six digits it keeps)
  // stays, and the timer shows the better of the two.
  if (record.text.holdsBest() && *record.text.best <= asStored(best)) {
    allTimeBest = std::min(*record.text.best, best);
    return true;
  }
  // A record that may not be written is left alone.
  if (record.exists && !record.writable) {
    return true;
  }
  // A record that a new file would not be (its other names would keep the old best, its owner
  // or attributes would be lost) is written in place, as editors do.
  if (record.exists && where.inPlaceOnly) {
    static_cast<void>(writeInPlace(where.path, best));
    return true;
  }
  // A new best goes through a pending file, so that a failed write leaves the old record.
  const PendingWrite pending =
      replaceThroughPendingFile(where.path, record.exists, where.kept, best);
  // When no new file can be made beside the record, or the record cannot be replaced by one
  // (another program holds it, or its permission bits cannot be carried over), the best is
  // written into it in place, which keeps the file itself.
  if (record.exists && pending != PendingWrite::Replaced && pending != PendingWrite::WriteFailed) {
    static_cast<void>(writeInPlace(where.path, best));
  }
  // Where a link leads nowhere, the only file a load could find is the one just made there.
  return !where.throughLink || pending == PendingWrite::Replaced;
}

bool Skydash::holdsLeftoverText(const fs::path& pending) {
  const std::optional<std::string> text = site::smallFileText(pending, sizeof(BestText::chars) - 1);
  if (!text) {
    return false;
  }
  if (text->empty()) {
    return true;  // cut off before its text went out (which goes out in one write)
  }
  const char* const end = text->data() + text->size();
  float best = 0.0f;
  const auto read = std::from_chars(text->data(), end, best, std::chars_format::general);
  if (read.ec != std::errc() || read.ptr != end || !std::isfinite(best) || std::signbit(best)) {
    return false;
  }
  const BestText whole = recordText(best);
  return std::string_view(whole.chars, whole.size) == *text;
}

bool Skydash::createPending(const fs::path& pending) {
  dataFile.imbue(std::locale::classic());
  site::openNew(dataFile, pending);
  return dataFile.rdstate() == std::ios::goodbit;
}

// Created exclusively: an existing entry of that name, a link above all, is never opened, let
// alone written through. Moved over the record only once complete.
Skydash::PendingWrite Skydash::replaceThroughPendingFile(const fs::path& record, bool recordExists,
                                                         std::uint32_t recordKeeps, float best) {
  for (int attempt = 0; attempt < PENDING_RECORD_NAMES; ++attempt) {
    const fs::path pending = pendingName(record, attempt);
    if (!createPending(pending)) {
      const site::Leftover leftover = site::leftoverAt(pending);
      if (leftover == site::Leftover::None) {
        return PendingWrite::FolderRefusesNewFiles;
      }
      // A stale leftover's name is taken once it is gone; any other name held stays held.
      if (leftover == site::Leftover::Other || !holdsLeftoverText(pending) ||
          !site::removeName(pending) || !createPending(pending)) {
        continue;
      }
    }
    if (!writeBest(best)) {
      static_cast<void>(site::removeName(pending));  // one left is stale in time, and removed
      return PendingWrite::WriteFailed;
    }
    if (!site::replaceRecord(pending, record, recordExists, recordKeeps)) {
      static_cast<void>(site::removeName(pending));
      return PendingWrite::RecordNotReplaced;
    }
    return PendingWrite::Replaced;
  }
  return PendingWrite::NoFreeName;
}

// Opened without truncation (which a hidden Windows file refuses to an open that replaces it).
// The new text and one blank go over the start of the old text in one write, then the file is
// cut off after the new text. A number ends at a blank, so at every moment the record reads as
// the old best (nothing written yet) or the new one (what is left of the old text lies behind
// the blank), however long either text is; cutting a file short needs no space.
bool Skydash::writeInPlace(const fs::path& record, float best) {
  openRecord(record, std::ios::in | std::ios::out | std::ios::binary);
  if (dataFile.rdstate() != std::ios::goodbit) {
    return false;
  }
  const BestText text = recordText(best);
  dataFile.write(text.chars, static_cast<std::streamsize>(text.size + 1));
  const bool written = static_cast<bool>(dataFile.flush());
  // A close that fails after the text went out leaves it written: it is cut all the same. A
  // failed write may have left the old text, which must not be cut.
  dataFile.close();
  if (!written) {
    return false;
  }
  std::error_code error;
  fs::resize_file(record, text.size, error);
  return !error;
}

bool Skydash::clearStoredBest() {
  // Emptied in place: no open, so nothing that is no record can block it (a FIFO or a folder
  // refuses to be truncated), and a linked record is emptied where the link points.
  std::error_code error;
  fs::resize_file(dataFilePath, 0, error);
  if (!error) {
    return true;
  }
  const site::Site record = site::locate(dataFilePath);
  switch (record.kind) {
    case site::Site::Kind::NotARecord:
    case site::Site::Kind::Unreachable:
      return true;
    case site::Site::Kind::Unknown:
      return false;  // the look-up failed: a best may be there
    case site::Site::Kind::Missing:
      openRecord(record.path, std::ios::out | std::ios::trunc);  // created empty, where it can be
      if (dataFile.rdstate() == std::ios::goodbit) {
        dataFile.close();
      }
      return true;
    case site::Site::Kind::File:
      break;
  }
  // Not emptied: gone only if it holds no best. One that cannot be read may hold one.
  const RecordText left = readRecord(record.path);
  return left.readable && !left.holdsBest();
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
  bool stored = true;
  if (runTime < allTimeBest || allTimeBest < 0.0f) {
    allTimeBest = runTime;
    stored = storeAllTimeBest(runTime);
  }
  gameHandle->LogToChatbox(resultLine(runTime, sessionBest, allTimeBest), CHAT_SENDER);
  if (!stored) {
    gameHandle->LogToChatbox("All Time Best could not be saved where the record file's link leads",
                             CHAT_SENDER);
  }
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
