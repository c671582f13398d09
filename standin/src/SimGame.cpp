/*
 * Implements the simulated game behind SimGame: a shared World holds the car, clock, chat, hooks,
 * commands and console variables, and each member reads or edits it. connectPlugin builds each
 * plugin's handles around the address of a Binding in the World, and they reach the World only
 * through a weak reference. Hooks and commands removed during a dispatch are only flagged. Running
 * counts nesting depth and sweeps the flagged entries once the outermost dispatch returns.
 */
#include "standin/SimGame.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <utility>

#include "World.h"

namespace standin {

namespace detail {

// The observer sees every message, even when chatLimit is 0 and nothing is kept. The loop trims to
// one below the limit before the push: with limit 3 and 3 kept, the oldest goes and the new
// message makes 3.
void World::postChat(std::string text, std::string sender) {
  ChatMessage message{std::move(text), std::move(sender)};
  if (chatObserver) {
    chatObserver(message);
  }
  if (chatLimit == 0) {
    return;
  }
  while (chat.size() >= chatLimit) {
    chat.pop_front();
  }
  chat.push_back(std::move(message));
}

void World::handleReleased(PluginId plugin, HandleKind kind) {
  // At kHandleReleaseLogLimit entries, the older half of the log is dropped before the new entry
  // is added, so the log stays bounded.
  if (handleReleases.size() >= kHandleReleaseLogLimit) {
    handleReleases.erase(
        handleReleases.begin(),
        handleReleases.begin() + static_cast<std::ptrdiff_t>(handleReleases.size() / 2));
  }
  handleReleases.push_back({plugin, kind});
  const auto binding = std::find_if(bindings.begin(), bindings.end(),
                                    [plugin](const Binding& b) { return b.plugin == plugin; });
  // liveHandles starts at 2, one for each handle connectPlugin makes. The release that brings it
  // to 0 erases the binding.
  if (binding != bindings.end() && --binding->liveHandles == 0) {
    bindings.erase(binding);
  }
  if (releaseObserver) {
    releaseObserver(handleReleases.back());
  }
}

void World::sweepHooks() {
  // A hook removed while its event is being dispatched may still be running: keep it until the
  // dispatch is over.
  if (dispatchDepth == 0) {
    hooks.remove_if([](const Hook& hook) { return hook.removed; });
  }
}

void World::sweepCommands() {
  // A command may unload its own plugin while it runs: keep its callable until it returns.
  if (commandDepth == 0) {
    commands.remove_if([](const Command& command) { return command.removed; });
  }
}

// Keeps each event name once, in first-seen order; the search is linear in the number of distinct
// names.
void World::hookReplaced(const std::string& eventName) {
  if (std::find(replacedHooks.begin(), replacedHooks.end(), eventName) == replacedHooks.end()) {
    replacedHooks.push_back(eventName);
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

// to_chars with no format gives the shortest text that reads back as the same float: 17.0f gives
// "17", and 0.1f gives "0.1".
std::string number(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

}  // namespace detail

// Names are qualified by their wrapper class; otherThreadMessage keeps only the part after the
// last "::". A value outside the enumerators falls through to "unknown".
std::string_view hostOpName(HostOp op) {
  switch (op) {
    case HostOp::IsInFreeplay:
      return "GameWrapper::IsInFreeplay";
    case HostOp::GetLocalCar:
      return "GameWrapper::GetLocalCar";
    case HostOp::IsNull:
      return "ActorWrapper::IsNull";
    case HostOp::GetLocation:
      return "ActorWrapper::GetLocation";
    case HostOp::GetGameEventAsServer:
      return "GameWrapper::GetGameEventAsServer";
    case HostOp::GetSecondsElapsed:
      return "ServerWrapper::GetSecondsElapsed";
    case HostOp::LogToChatbox:
      return "GameWrapper::LogToChatbox";
    case HostOp::HookEvent:
      return "GameWrapper::HookEvent";
    case HostOp::UnhookEvent:
      return "GameWrapper::UnhookEvent";
    case HostOp::RegisterCvar:
      return "CVarManagerWrapper::registerCvar";
    case HostOp::RegisterNotifier:
      return "CVarManagerWrapper::registerNotifier";
    case HostOp::DestroyCVarWrapper:
      return "CVarWrapper::~CVarWrapper";
    case HostOp::DestroyServerWrapper:
      return "ServerWrapper::~ServerWrapper";
    case HostOp::DestroyCarWrapper:
      return "CarWrapper::~CarWrapper";
  }
  return "unknown";
}

// The World is held by a shared_ptr so that the handles' deleters can hold a weak_ptr to it and
// find it gone.
SimGame::SimGame() : world_(std::make_shared<detail::World>()) {}

SimGame::~SimGame() {
  // Callables may hold the last references to plugin state; drop them while the world is whole.
  world_->hooks.clear();
  world_->commands.clear();
}

void SimGame::setFreeplay(bool on) {
  world_->freeplay = on;
}
void SimGame::placeCar(Vector location) {
  world_->car.present = true;
  world_->car.location = location;
}
void SimGame::removeCar() {
  world_->car.present = false;
}
void SimGame::setClock(float seconds) {
  world_->gameEvent.secondsElapsed = seconds;
}
void SimGame::advanceClock(float seconds) {
  world_->gameEvent.secondsElapsed += seconds;
}
float SimGame::clock() const {
  return world_->gameEvent.secondsElapsed;
}

PluginHandles SimGame::connectPlugin() {
  const PluginId id = world_->nextPlugin++;
  detail::Binding& binding = world_->bindings.emplace_back(detail::Binding{world_.get(), id, 2});
  const auto address = detail::toAddress(&binding);
  // The handles tell the world when their last reference goes, if it is still there; the binding
  // they point at goes with the second of them.
  std::weak_ptr<detail::World> world = world_;
  auto released = [world, id](HandleKind kind) {
    if (auto alive = world.lock()) {
      alive->handleReleased(id, kind);
    }
  };
  // Each deleter destroys its wrapper before it reports the release.
  auto cvarManager = std::shared_ptr<CVarManagerWrapper>(new CVarManagerWrapper(address),
                                                         [released](CVarManagerWrapper* wrapper) {
                                                           delete wrapper;
                                                           released(HandleKind::CVarManagerWrapper);
                                                         });
  auto game =
      std::shared_ptr<GameWrapper>(new GameWrapper(address), [released](GameWrapper* wrapper) {
        delete wrapper;
        released(HandleKind::GameWrapper);
      });
  return PluginHandles{id, std::move(cvarManager), std::move(game)};
}

// Hooks and commands are flagged first and then swept, so any that are running now stay alive
// until their dispatch ends. Console variables hold no callable and are erased at once.
void SimGame::withdraw(PluginId plugin) {
  for (auto& hook : world_->hooks) {
    if (hook.owner == plugin) {
      hook.removed = true;
    }
  }
  world_->sweepHooks();
  for (auto& command : world_->commands) {
    if (command.info.owner == plugin) {
      command.removed = true;
    }
  }
  world_->sweepCommands();
  std::erase_if(world_->cvars,
                [plugin](const ConsoleVariable& cvar) { return cvar.owner == plugin; });
}

// Only entries not flagged as removed are counted, so a plugin withdrawn during a dispatch already
// counts 0 for its hooks and commands.
std::size_t SimGame::registrationCount(PluginId plugin) const {
  const auto hooks = std::count_if(
      world_->hooks.begin(), world_->hooks.end(),
      [plugin](const detail::Hook& hook) { return hook.owner == plugin && !hook.removed; });
  const auto commands = std::count_if(world_->commands.begin(), world_->commands.end(),
                                      [plugin](const detail::Command& command) {
                                        return command.info.owner == plugin && !command.removed;
                                      });
  const auto cvars =
      std::count_if(world_->cvars.begin(), world_->cvars.end(),
                    [plugin](const ConsoleVariable& cvar) { return cvar.owner == plugin; });
  return static_cast<std::size_t>(hooks + commands + cvars);
}

namespace {

// Marks a dispatch as running while it lives, and sweeps what it removed once the outermost
// one is over, however it ends: a plugin's exception passes through to the caller.
class Running {
 public:
  // The destructor decrements the depth and then sweeps. The sweep acts only at depth 0, so only
  // the outermost dispatch removes entries.
  Running(int& depth, void (detail::World::*sweep)(), detail::World& world)
      : depth_(depth), sweep_(sweep), world_(world) {
    ++depth_;
  }
  ~Running() {
    --depth_;
    (world_.*sweep_)();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  int& depth_;
  void (detail::World::*sweep_)();
  detail::World& world_;
};

}  // namespace

std::size_t SimGame::fireEvent(std::string_view eventName) {
  detail::World& world = *world_;
  std::size_t called = 0;
  const Running running(world.dispatchDepth, &detail::World::sweepHooks, world);
  // The hooks as the firing starts: one hooked meanwhile (a handler hooking its own event again
  // included) first runs at the next firing, one unhooked meanwhile runs no more. New hooks go at
  // the list's end and nothing leaves it before the outermost firing is over, so the first
  // `hooked` entries are the hooks of the start.
  std::size_t hooked = world.hooks.size();
  // Counting down `hooked` visits exactly the entries of the start. New entries go at the end, and
  // nothing is erased while the dispatch depth is above 0, so the iterators stay valid.
  for (auto hook = world.hooks.begin(); hooked > 0; ++hook, --hooked) {
    // This skips entries that an unhook or withdraw flagged earlier in the same firing.
    if (!hook->removed && hook->eventName == eventName) {
      hook->callback(hook->eventName);
      ++called;
    }
  }
  return called;
}

bool SimGame::runCommand(std::string_view name, std::vector<std::string> words) {
  auto& commands = world_->commands;
  // The search runs from the back, so the latest registration of a name is the one that runs.
  const auto found =
      std::find_if(commands.rbegin(), commands.rend(), [name](const detail::Command& command) {
        return !command.removed && command.info.name == name;
      });
  if (found == commands.rend()) {
    return false;
  }
  // Running starts only once a command is found. It keeps the found entry, and any entry the
  // callback flags, in the list until the callback returns.
  const Running running(world_->commandDepth, &detail::World::sweepCommands, *world_);
  found->callback(std::move(words));
  return true;
}

std::vector<std::string> SimGame::hookedEvents(PluginId plugin) const {
  std::vector<std::string> events;
  for (const auto& hook : world_->hooks) {
    if (hook.owner == plugin && !hook.removed) {
      events.push_back(hook.eventName);
    }
  }
  return events;
}

std::vector<std::string> SimGame::replacedHooks() const {
  return world_->replacedHooks;
}

std::vector<ConsoleVariable> SimGame::consoleVariables() const {
  return world_->cvars;
}

std::vector<ConsoleCommand> SimGame::consoleCommands() const {
  std::vector<ConsoleCommand> commands;
  for (const auto& command : world_->commands) {
    if (!command.removed) {
      commands.push_back(command.info);
    }
  }
  return commands;
}

const std::deque<ChatMessage>& SimGame::chat() const {
  return world_->chat;
}
// Lowering the limit drops the oldest messages at once. A limit of 0 empties the chat, and
// postChat then keeps nothing.
void SimGame::setChatLimit(std::size_t messages) {
  world_->chatLimit = messages;
  while (world_->chat.size() > messages) {
    world_->chat.pop_front();
  }
}

void SimGame::clearChat() {
  world_->chat.clear();
}

void SimGame::setChatObserver(std::function<void(const ChatMessage&)> observer) {
  world_->chatObserver = std::move(observer);
}

void SimGame::setCallObserver(std::function<void(const HostCall&)> observer) {
  world_->callObserver = std::move(observer);
}

void SimGame::setOperationObserver(std::function<void(HostOp)> observer) {
  world_->operationObserver = std::move(observer);
}

const std::vector<HandleRelease>& SimGame::handleReleases() const {
  return world_->handleReleases;
}

void SimGame::setHandleReleaseObserver(std::function<void(const HandleRelease&)> observer) {
  world_->releaseObserver = std::move(observer);
}

}  // namespace standin
