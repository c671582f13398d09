#include "Actions.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace model_check {

using namespace std::string_literals;

const std::vector<std::string> kRecordTexts = {
    "1.5", "2", "abc", "", "  2.25\n", "-1", "-0.5", "0", "1e39", "2.25end", "7.25 laps", "+.75",
    "\t3e0", "1.2.3", "e5", "-", "0.001", "12345678",
    // As Notepad saves them: UTF-8 with its mark, UTF-16 LE and BE with theirs; a broken mark.
    "\xEF\xBB\xBF"
    "2.75",
    "\xFF\xFE \0"
    "1\0.\0"
    "2\0"
    "5\0"s,
    "\xFE\xFF\0"
    "3\0.\0"
    "5"s,
    "\xEF\xBB"
    "1.5"};

namespace {
// A record's text in a session script's comment: bytes outside printable ASCII as \xNN.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return text;
}
}  // namespace

const std::vector<std::vector<std::string>> kWordLists = {
    {}, {"now"}, {"", "\n"}, std::vector<std::string>(300, "word")};

// What an earlier store may have left at the pending file's name.
const std::vector<std::string> kLeftoverKinds = {"file", "folder", "link"};

namespace {

float pick(std::mt19937_64& random, const std::vector<float>& values) {
  return values[random() % values.size()];
}

}  // namespace

Action randomAction(std::mt19937_64& random) {
  using K = Action::Kind;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const unsigned roll = static_cast<unsigned>(random() % 100);
  Action a{K::Jump};
  if (roll < 14) {
    a.kind = K::Attempt;
    a.value = pick(random, {0.0f, 0.5f, 1.25f, 2.0f, 2.5f, 3.0f, 2.75f, 1.9375f});
  } else if (roll < 30) {
    a.kind = K::Car;
    a.value =
        pick(random, {17.0f, 17.0f, 17.0f, 2000.0f, 2000.0f, 2044.0f, 500.0f, -3.0f, 17.1f,
                      std::nextafter(17.1f, 0.0f), 1968.0f, std::nextafter(1968.0f, 3000.0f), nan});
  } else if (roll < 40) {
    a.kind = K::Jump;
  } else if (roll < 52) {
    a.kind = K::Collide;
  } else if (roll < 66) {
    a.kind = K::Wait;
    a.value = pick(random, {0.0f, 0.25f, 0.5f, 1.5f, 2.125f, 3.0f, 0.001f});
  } else if (roll < 68) {
    a.kind = K::ClockBack;
    a.value = pick(random, {0.5f, 2.0f, 40.0f});
  } else if (roll < 72) {
    a.kind = K::Freeplay;
    a.variant = static_cast<int>(random() % 4 != 0);
  } else if (roll < 74) {
    a.kind = K::NoCar;
  } else if (roll < 80) {
    a.kind = K::Toggle;
    a.variant = static_cast<int>(random() % kWordLists.size());
  } else if (roll < 83) {
    a.kind = K::Reset;
    a.variant = static_cast<int>(random() % kWordLists.size());
  } else if (roll < 85) {
    a.kind = std::vector<K>{K::Unload, K::Load, K::Reload, K::Reload}[random() % 4];
  } else if (roll < 91) {
    a.kind = K::WriteRecord;
    a.variant = static_cast<int>(random() % kRecordTexts.size());
  } else if (roll < 98) {
    a.kind = std::vector<K>{K::DeleteRecord,       K::RecordReadOnly,     K::RecordWritable,
                            K::RecordUnreadable,   K::RecordToFolder,     K::DataFolderReadOnly,
                            K::DataFolderWritable, K::DataFolderWritable, K::LeftoverPending,
                            K::RecordWritable}[random() % 10];
    a.variant = static_cast<int>(random() % 3);
  } else {
    a.kind = random() % 2 ? K::RemoveDataFolder : K::CreateDataFolder;
  }
  return a;
}

std::string describe(const Action& a) {
  using K = Action::Kind;
  std::ostringstream text;
  switch (a.kind) {
    case K::Freeplay:
      text << "freeplay " << (a.variant ? "on" : "off");
      break;
    case K::Car:
      text << "car " << a.value;
      break;
    case K::NoCar:
      text << "car none";
      break;
    case K::Wait:
      text << "wait " << a.value;
      break;
    case K::ClockBack:
      text << "# the clock goes back " << a.value << " s";
      break;
    case K::Jump:
      text << "jump";
      break;
    case K::Collide:
      text << "collide";
      break;
    case K::Attempt:
      text << "attempt " << a.value;
      break;
    case K::Toggle:
      text << "toggle_on_off  # " << kWordLists[a.variant].size() << " words";
      break;
    case K::Reset:
      text << "reset_all_time_best  # " << kWordLists[a.variant].size() << " words";
      break;
    case K::Unload:
      text << "unload";
      break;
    case K::Load:
      text << "load";
      break;
    case K::Reload:
      text << "reload";
      break;
    case K::WriteRecord:
      text << "# record := \"" << escaped(kRecordTexts[a.variant]) << "\"";
      break;
    case K::DeleteRecord:
      text << "# record deleted";
      break;
    case K::RecordReadOnly:
      text << "# record made read-only";
      break;
    case K::RecordWritable:
      text << "# record made writable";
      break;
    case K::RecordUnreadable:
      text << "# record made unreadable";
      break;
    case K::RecordToFolder:
      text << "# record replaced by a folder";
      break;
    case K::DataFolderReadOnly:
      text << "# data folder made read-only";
      break;
    case K::DataFolderWritable:
      text << "# data folder made writable";
      break;
    case K::LeftoverPending:
      text << "# a pending file left over (" << kLeftoverKinds[a.variant] << ")";
      break;
    case K::RemoveDataFolder:
      text << "# data folder removed";
      break;
    case K::CreateDataFolder:
      text << "# data folder created";
      break;
  }
  return text.str();
}

}  // namespace model_check
