#include "TimerModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace model {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A UTF-16 text as the narrow text it holds: each code unit below 0x80 as that byte, any other
// as a byte that ends a number; an odd last byte belongs to no code unit.
std::string narrowed(const std::string& utf16, bool bigEndian) {
  std::string text;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const unsigned high = static_cast<unsigned char>(utf16[bigEndian ? i : i + 1]);
    const unsigned low = static_cast<unsigned char>(utf16[bigEndian ? i + 1 : i]);
    text += high == 0 && low < 0x80 ? static_cast<char>(low) : '\x80';
  }
  return text;
}

std::optional<float> parseNarrowText(const std::string& text);

}  // namespace

// A record's text, as Notepad may save it: past a UTF-8 byte-order mark, and a UTF-16 one (LE
// or BE) read as the text it holds.
std::optional<float> parseRecordText(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return parseNarrowText(text.substr(3));
  }
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return parseNarrowText(narrowed(text.substr(2), text[0] == '\xFE'));
  }
  return parseNarrowText(text);
}

namespace {

std::optional<float> parseNarrowText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) {
    ++i;
  }
  std::string number;
  auto take = [&](auto fits) {
    if (i < text.size() && fits(text[i])) {
      number += text[i++];
      return true;
    }
    return false;
  };
  auto sign = [](char c) { return c == '+' || c == '-'; };
  take(sign);
  int mantissaDigits = 0;
  while (take(isDigit)) {
    ++mantissaDigits;
  }
  if (take([](char c) { return c == '.'; })) {
    while (take(isDigit)) {
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) {
    return std::nullopt;
  }
  if (take([](char c) { return c == 'e' || c == 'E'; })) {
    take(sign);
    int exponentDigits = 0;
    while (take(isDigit)) {
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return std::nullopt;
    }
  }
  const float value = std::strtof(number.c_str(), nullptr);
  if (std::isinf(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string recordText(float best) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(best));
  return buffer;
}

float asStored(float best) {
  return std::strtof(recordText(best).c_str(), nullptr);
}

std::string seconds(float value) {
  if (value >= -0.01f && value <= 0.01f) {
    return "0.0000";
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
  return buffer;
}

// --- the record ------------------------------------------------------------------------------

bool Timer::recordReadable() const {
  const Record& r = world_.record;
  return world_.dataFolder && r.kind == Record::Kind::File &&
         !(r.access == Record::Access::None && world_.permissionsBind);
}

bool Timer::recordWritable() const {
  const Record& r = world_.record;
  return world_.dataFolder && r.kind == Record::Kind::File &&
         (r.access == Record::Access::ReadWrite || !world_.permissionsBind);
}

std::optional<float> Timer::readRecord() const {
  if (!recordReadable()) {
    return std::nullopt;
  }
  return parseRecordText(world_.record.bytes);
}

// Only a file is a record; one that cannot be read or written is left alone, and so is one
// that already holds a best at or below the new one (which the timer then takes).
void Timer::storeRecord(float best) {
  Record& r = world_.record;
  if (!world_.dataFolder || r.kind == Record::Kind::Folder) {
    return;
  }
  if (r.kind == Record::Kind::File) {
    if (!recordReadable()) {
      return;
    }
    const std::optional<float> stored = parseRecordText(r.bytes);
    if (stored && *stored >= 0.0f && *stored <= asStored(best)) {
      allTimeBest_ = std::min(*stored, best);  // the better of the record's and the run's
      return;
    }
    if (!recordWritable()) {
      return;
    }
  }
  // A new file beside the record, or the record itself written in place.
  if (world_.dataFolderWritable || !world_.permissionsBind || r.kind == Record::Kind::File) {
    r.kind = Record::Kind::File;
    r.bytes = recordText(best);
  }
}

bool Timer::emptyRecord() {
  Record& r = world_.record;
  if (!world_.dataFolder || r.kind == Record::Kind::Folder) {
    return true;
  }
  if (r.kind == Record::Kind::Missing) {
    if (world_.dataFolderWritable || !world_.permissionsBind) {
      r = {Record::Kind::File, "", Record::Access::ReadWrite};
    }
    return true;
  }
  if (recordWritable()) {
    r.bytes.clear();
    return true;
  }
  if (!recordReadable()) {
    return false;  // neither emptied nor read: a best may be left
  }
  const std::optional<float> left = readRecord();
  return !(left && *left >= 0.0f);
}

// --- lifecycle and commands ------------------------------------------------------------------

void Timer::load(std::vector<std::string>& chat) {
  loaded_ = true;
  enabled_ = false;
  timing_ = false;
  startTime_ = 0.0f;
  sessionBest_ = -1.0f;
  allTimeBest_ = readRecord().value_or(-1.0f);
  if (world_.freeplay) {
    chat.push_back("Skydash Loaded");
  }
}

void Timer::unload(std::vector<std::string>& chat) {
  chat.push_back("Skydash Unloaded");
  loaded_ = false;
  enabled_ = false;
}

bool Timer::toggle(std::vector<std::string>& chat) {
  if (!loaded_) {
    return false;
  }
  enabled_ = !enabled_;
  chat.push_back(enabled_ ? "Skydash On" : "Skydash Off");
  return true;
}

bool Timer::reset(std::vector<std::string>& chat) {
  if (!loaded_) {
    return false;
  }
  if (!emptyRecord()) {
    chat.push_back("All Time Best could not be reset");
    return true;
  }
  chat.push_back("All Time Best has been reset");
  allTimeBest_ = -1.0f;
  return true;
}

// --- runs ------------------------------------------------------------------------------------

void Timer::jump(std::vector<std::string>& chat) {
  if (!loaded_ || !enabled_ || !world_.freeplay || !world_.carHeight) {
    return;
  }
  if (static_cast<double>(*world_.carHeight) < 17.1) {
    chat.push_back("Skydash Started...hurry!");
    startTime_ = world_.clock;
    timing_ = true;
  }
}

void Timer::collide(std::vector<std::string>& chat) {
  if (!loaded_ || !enabled_ || !world_.freeplay || !world_.carHeight || !timing_ ||
      !(*world_.carHeight > 1968.0f)) {
    return;
  }
  timing_ = false;
  const float run = world_.clock - startTime_;
  if (!(run >= 0.0f) || std::isinf(run)) {
    return;  // the clock went back, or ran off the floats: the run is void
  }
  if (sessionBest_ < 0.0f || run < sessionBest_) {
    sessionBest_ = run;
  }
  if (allTimeBest_ < 0.0f || run < allTimeBest_) {
    allTimeBest_ = run;
    storeRecord(run);
  }
  chat.push_back("Time to ceiling: " + seconds(run) + " s. Best time (Session): " +
                 seconds(sessionBest_) + " s. All Time Best: " + seconds(allTimeBest_) + " s");
}

}  // namespace model
