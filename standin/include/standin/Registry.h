#pragma once

#include <cstdint>
#include <string>

#include "Handles.h"

// What a plugin registered with the stand-in host, and what it posted, as the host's views
// show it: copies, valid for as long as the caller keeps them.
namespace standin {

struct ConsoleVariable {
  PluginId owner;
  std::string name;
  std::string defaultValue;
  std::string description;
  bool searchable;
  bool hasMin;
  float min;
  bool hasMax;
  float max;
  bool saveToConfig;
};

struct ConsoleCommand {
  PluginId owner;
  std::string name;
  std::string description;
  std::uint8_t permissions;
};

struct ChatMessage {
  std::string text;
  std::string sender;
  bool operator==(const ChatMessage&) const = default;
};

}  // namespace standin
