#pragma once

#include <cstdint>
#include <memory>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/SdkApi.h>

// The host handles the stand-in makes for a plugin, and what it keeps of their lives.
namespace standin {

using PluginId = int;

// What connectPlugin hands out: the two host handles to write into a plugin instance.
struct PluginHandles {
  PluginId id;
  std::shared_ptr<CVarManagerWrapper> cvarManager;
  std::shared_ptr<GameWrapper> game;
};

enum class HandleKind : std::uint8_t { GameWrapper, CVarManagerWrapper };

// A host handle whose last reference went away, in the order it happened.
struct HandleRelease {
  PluginId plugin;
  HandleKind kind;
  bool operator==(const HandleRelease&) const = default;
};

// Wrappers returned by value that have not been destroyed yet, across the whole process.
struct LiveWrappers {
  long cars;
  long servers;
  long cvars;
};
PLUGINSDK_API LiveWrappers liveWrappers();

}  // namespace standin
