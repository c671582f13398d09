#pragma once

#include <optional>
#include <string>
#include <vector>

// A reference model of the timer and its record file, written from the rules of the system,
// not from the plugin's code: what the chat box must show and what the record must hold after
// each thing that happens in a practice session.
namespace model {

// The record file as the model sees it.
struct Record {
  enum class Kind { Missing, File, Folder } kind = Kind::Missing;
  std::string bytes;
  enum class Access { ReadWrite, ReadOnly, None } access = Access::ReadWrite;
  bool operator==(const Record&) const = default;
};

struct World {
  bool freeplay = true;
  std::optional<float> carHeight = 17.0f;  // nothing: no car
  float clock = 0.0f;
  bool dataFolder = true;
  bool dataFolderWritable = true;
  Record record;
  bool permissionsBind = true;  // false where permission bits stop no one (root)
};

class Timer {
 public:
  explicit Timer(World& world) : world_(world) {}

  // What the host does; each appends the chat lines it causes to chat.
  void load(std::vector<std::string>& chat);
  void unload(std::vector<std::string>& chat);
  void jump(std::vector<std::string>& chat);
  void collide(std::vector<std::string>& chat);
  // False when no plugin is loaded to run the command.
  bool toggle(std::vector<std::string>& chat);
  bool reset(std::vector<std::string>& chat);

  bool loaded() const { return loaded_; }
  // Whether the jump and collision events are hooked: the timer loaded and on.
  bool hooked() const { return loaded_ && enabled_; }

 private:
  bool recordReadable() const;
  bool recordWritable() const;
  std::optional<float> readRecord() const;
  void storeRecord(float best);
  bool emptyRecord();  // false: a best a load would restore is still there

  World& world_;
  bool loaded_ = false;
  bool enabled_ = false;
  bool timing_ = false;
  float startTime_ = 0.0f;
  float sessionBest_ = -1.0f;
  float allTimeBest_ = -1.0f;
};

// The number a record's text holds, by the rules of formatted extraction; nothing when it
// holds none (or one too large for a float).
std::optional<float> parseRecordText(const std::string& text);
// The text a best is stored as: six significant digits, general notation.
std::string recordText(float best);
// What that text reads back as.
float asStored(float best);
// A seconds value in the result line.
std::string seconds(float value);

}  // namespace model
