#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/SdkApi.h>
#include <pluginsdk/Vector.h>

// Control side of the stand-in host SDK: the simulated game behind the wrappers, driven by the
// host program and by tests. Plugins never include this header. Everything here runs on one
// thread, the host's.
namespace standin {

namespace detail {
struct World;
}

using PluginId = int;

struct ChatMessage {
  std::string text;
  std::string sender;
  bool operator==(const ChatMessage&) const = default;
};

// The plugin-facing operations of the SDK, one per imported entry point.
enum class HostOp : std::uint8_t {
  IsInFreeplay,
  GetLocalCar,
  IsNull,
  GetLocation,
  GetGameEventAsServer,
  GetSecondsElapsed,
  LogToChatbox,
  HookEvent,
  UnhookEvent,
  RegisterCvar,
  RegisterNotifier,
  DestroyCVarWrapper,
  DestroyServerWrapper,
  DestroyCarWrapper,
};

PLUGINSDK_API std::string_view hostOpName(HostOp op);

// One call a plugin made into the host, as the trace shows it: "GetLocation() -> (0, 0, 17)".
struct HostCall {
  HostOp op;
  std::string text;
};

// What connectPlugin hands out: the two host handles to write into a plugin instance.
struct PluginHandles {
  PluginId id;
  std::shared_ptr<CVarManagerWrapper> cvarManager;
  std::shared_ptr<GameWrapper> game;
};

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

class PLUGINSDK_API SimGame {
 public:
  // Starts in free practice, the car standing on the floor (height 17), the clock at 0.
  SimGame();
  ~SimGame();
  SimGame(const SimGame&) = delete;
  SimGame& operator=(const SimGame&) = delete;

  // The world.
  void setFreeplay(bool on);
  void placeCar(Vector location);
  void removeCar();
  void setClock(float seconds);
  void advanceClock(float seconds);
  float clock() const;

  // A new plugin slot with its own two handles. Everything that plugin registers is recorded
  // under its id so that withdraw can drop it.
  PluginHandles connectPlugin();
  // Drops every hook, command and console variable that plugin registered (callables included).
  void withdraw(PluginId plugin);
  // Hooks, commands and console variables the plugin still has registered.
  std::size_t registrationCount(PluginId plugin) const;

  // Runs every callable hooked to the event, in the order they were hooked; returns how many.
  std::size_t fireEvent(std::string_view eventName);
  // Runs the most recently registered command of that name; false when there is none.
  bool runCommand(std::string_view name, std::vector<std::string> words);
  std::vector<std::string> hookedEvents(PluginId plugin) const;
  std::vector<ConsoleVariable> consoleVariables() const;
  std::vector<ConsoleCommand> consoleCommands() const;

  // The chat box keeps the most recent messages (chatLimit, 1000 by default).
  const std::deque<ChatMessage>& chat() const;
  void setChatLimit(std::size_t messages);
  void clearChat();
  // Called with each message as it is posted.
  void setChatObserver(std::function<void(const ChatMessage&)> observer);
  // Called with each plugin-facing call as it is made (the trace). Costs nothing when unset.
  void setCallObserver(std::function<void(const HostCall&)> observer);

  const std::vector<HandleRelease>& handleReleases() const;
  // Called as each host handle's last reference goes.
  void setHandleReleaseObserver(std::function<void(const HandleRelease&)> observer);

 private:
  std::shared_ptr<detail::World> world_;
};

}  // namespace standin
