// The plugin-facing operations of the SDK, over the simulated world.
#include <pluginsdk/ActorWrapper.h>
#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/CVarWrapper.h>
#include <pluginsdk/CarWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/ServerWrapper.h>

#include <utility>

#include "OnHostThread.h"
#include "World.h"

using standin::HostOp;
using standin::detail::Actor;
using standin::detail::Binding;
using standin::detail::boolean;
using standin::detail::expectHostThread;
using standin::detail::fromAddress;
using standin::detail::GameEvent;
using standin::detail::number;
using standin::detail::quoted;
using standin::detail::toAddress;
using standin::detail::World;

namespace {

// Plain counters: the host and its plugins run on one thread (a call from another is recorded
// as such, and races here as it would in the game).
standin::LiveWrappers live{0, 0, 0};

// Formats a vector as "(X, Y, Z)", each part through number(). It is called only inside trace
// lambdas, so the text is built only when a call observer is set.
std::string location(const Vector& v) {
  std::string text = "(";
  text += number(v.X);
  text += ", ";
  text += number(v.Y);
  text += ", ";
  text += number(v.Z);
  text += ")";
  return text;
}

}  // namespace

// Returns a copy of the counters. Each counted wrapper raises its count in both constructors and
// lowers it in its destructor, so a count returns to its earlier value once every wrapper made
// since is gone.
standin::LiveWrappers standin::liveWrappers() {
  return live;
}

// --- ActorWrapper and CarWrapper ------------------------------------------------------------

ActorWrapper::ActorWrapper(std::uintptr_t memoryAddress) : memoryAddress_(memoryAddress) {}
// A plain ActorWrapper is not counted; only CarWrapper adds to live.cars.
ActorWrapper::ActorWrapper(const ActorWrapper& other) = default;
ActorWrapper& ActorWrapper::operator=(const ActorWrapper& other) = default;
ActorWrapper::~ActorWrapper() = default;

// An address of zero, or an actor whose present flag is false, both read as null. The trace needs
// a world, which only a non-null actor can reach, so a zero address returns true untraced.
bool ActorWrapper::IsNull() {
  expectHostThread(HostOp::IsNull);
  Actor* actor = fromAddress<Actor>(memoryAddress_);
  const bool isNull = actor == nullptr || !actor->present;
  if (actor != nullptr) {
    actor->world->trace(HostOp::IsNull, [&] { return "IsNull() -> " + boolean(isNull); });
  }
  return isNull;
}

// A zero address gives the zero vector with no trace. Otherwise the location is copied first, so
// the trace reports exactly the value returned.
Vector ActorWrapper::GetLocation() {
  expectHostThread(HostOp::GetLocation);
  Actor* actor = fromAddress<Actor>(memoryAddress_);
  if (actor == nullptr) {
    return Vector{0.0f, 0.0f, 0.0f};
  }
  const Vector where = actor->location;
  actor->world->trace(HostOp::GetLocation, [&] { return "GetLocation() -> " + location(where); });
  return where;
}

// Both constructors count the car. Copy assignment (defaulted below) leaves live.cars alone, since
// both sides were already counted.
CarWrapper::CarWrapper(std::uintptr_t memoryAddress) : ActorWrapper(memoryAddress) {
  ++live.cars;
}
CarWrapper::CarWrapper(const CarWrapper& other) : ActorWrapper(other) {
  ++live.cars;
}
CarWrapper& CarWrapper::operator=(const CarWrapper& other) = default;
// The count drops even for a zero address; only the trace needs an actor to reach the world
// through.
CarWrapper::~CarWrapper() {
  expectHostThread(HostOp::DestroyCarWrapper);
  --live.cars;
  if (Actor* actor = fromAddress<Actor>(memoryAddress_)) {
    actor->world->trace(HostOp::DestroyCarWrapper, [] { return std::string("~CarWrapper()"); });
  }
}

// --- ServerWrapper ---------------------------------------------------------------------------

ServerWrapper::ServerWrapper(std::uintptr_t memoryAddress) : memoryAddress_(memoryAddress) {
  // The address is a GameEvent, as GetGameEventAsServer makes it; the counting follows the same
  // rule as CarWrapper.
  ++live.servers;
}
ServerWrapper::ServerWrapper(const ServerWrapper& other) : memoryAddress_(other.memoryAddress_) {
  ++live.servers;
}
ServerWrapper& ServerWrapper::operator=(const ServerWrapper& other) = default;
ServerWrapper::~ServerWrapper() {
  expectHostThread(HostOp::DestroyServerWrapper);
  --live.servers;
  if (GameEvent* event = fromAddress<GameEvent>(memoryAddress_)) {
    event->world->trace(HostOp::DestroyServerWrapper,
                        [] { return std::string("~ServerWrapper()"); });
  }
}

// A zero address returns 0 with no trace. The value is copied before tracing, so the trace and the
// result agree.
float ServerWrapper::GetSecondsElapsed() {
  expectHostThread(HostOp::GetSecondsElapsed);
  GameEvent* event = fromAddress<GameEvent>(memoryAddress_);
  if (event == nullptr) {
    return 0.0f;
  }
  const float seconds = event->secondsElapsed;
  event->world->trace(HostOp::GetSecondsElapsed,
                      [&] { return "GetSecondsElapsed() -> " + number(seconds); });
  return seconds;
}

// --- CVarWrapper -----------------------------------------------------------------------------

CVarWrapper::CVarWrapper(std::uintptr_t memoryAddress) : memoryAddress_(memoryAddress) {
  // The address is the World itself, as registerCvar makes it, which is why the destructor reads
  // it as a World.
  ++live.cvars;
}
CVarWrapper::CVarWrapper(const CVarWrapper& other) : memoryAddress_(other.memoryAddress_) {
  ++live.cvars;
}
CVarWrapper& CVarWrapper::operator=(const CVarWrapper& other) = default;
CVarWrapper::~CVarWrapper() {
  expectHostThread(HostOp::DestroyCVarWrapper);
  --live.cvars;
  if (World* world = fromAddress<World>(memoryAddress_)) {
    world->trace(HostOp::DestroyCVarWrapper, [] { return std::string("~CVarWrapper()"); });
  }
}

// --- GameWrapper -----------------------------------------------------------------------------

GameWrapper::GameWrapper(std::uintptr_t memoryAddress) : memoryAddress_(memoryAddress) {}
GameWrapper::~GameWrapper() = default;

// A GameWrapper's address is a Binding, and the world is reached through it. Each GameWrapper
// method below starts the same way.
bool GameWrapper::IsInFreeplay() {
  expectHostThread(HostOp::IsInFreeplay);
  World* world = fromAddress<Binding>(memoryAddress_)->world;
  const bool freeplay = world->freeplay;
  world->trace(HostOp::IsInFreeplay, [&] { return "IsInFreeplay() -> " + boolean(freeplay); });
  return freeplay;
}

// The wrapper always points at the world's single car, even when it is absent. The trace then says
// null, and IsNull on the returned wrapper reports the same through the present flag. Returning it
// counts one more car.
CarWrapper GameWrapper::GetLocalCar() {
  expectHostThread(HostOp::GetLocalCar);
  World* world = fromAddress<Binding>(memoryAddress_)->world;
  world->trace(HostOp::GetLocalCar, [&] {
    return std::string(world->car.present ? "GetLocalCar() -> CarWrapper"
                                          : "GetLocalCar() -> CarWrapper(null)");
  });
  return CarWrapper(toAddress(&world->car));
}

// The wrapper points at the world's one GameEvent, so every ServerWrapper from any plugin sees the
// same secondsElapsed.
ServerWrapper GameWrapper::GetGameEventAsServer() {
  expectHostThread(HostOp::GetGameEventAsServer);
  World* world = fromAddress<Binding>(memoryAddress_)->world;
  world->trace(HostOp::GetGameEventAsServer,
               [] { return std::string("GetGameEventAsServer() -> ServerWrapper"); });
  return ServerWrapper(toAddress(&world->gameEvent));
}

// The trace runs before the moves. Once moved from, text and sender hold unspecified contents and
// would be misreported.
void GameWrapper::LogToChatbox(std::string text, std::string sender) {
  expectHostThread(HostOp::LogToChatbox);
  World* world = fromAddress<Binding>(memoryAddress_)->world;
  world->trace(HostOp::LogToChatbox,
               [&] { return "LogToChatbox(" + quoted(text) + ", " + quoted(sender) + ")"; });
  world->postChat(std::move(text), std::move(sender));
}

// The name is quoted in the trace before it is moved into the new hook.
void GameWrapper::HookEvent(std::string eventName, std::function<void(std::string)> callback) {
  expectHostThread(HostOp::HookEvent);
  Binding* binding = fromAddress<Binding>(memoryAddress_);
  World* world = binding->world;
  world->trace(HostOp::HookEvent, [&] { return "HookEvent(" + quoted(eventName) + ", callable)"; });
  // One callable per plugin and event: hooking again replaces the earlier one, which the host
  // keeps a note of (a plugin whose two parts hook one event loses one of them).
  for (auto& hook : world->hooks) {
    // Skipping hooks already marked removed reports each replacement once. The old hook is only
    // marked, not erased, so a dispatch walking the list is not disturbed; sweepHooks drops marked
    // hooks afterwards.
    if (!hook.removed && hook.owner == binding->plugin && hook.eventName == eventName) {
      hook.removed = true;
      world->hookReplaced(eventName);
    }
  }
  world->hooks.push_back({binding->plugin, std::move(eventName), std::move(callback), false});
  world->sweepHooks();
}

// Every hook of this plugin with that name is marked, including ones already marked, and no
// replacement is noted. Unhooking an event never hooked changes nothing but is still traced.
void GameWrapper::UnhookEvent(std::string eventName) {
  expectHostThread(HostOp::UnhookEvent);
  Binding* binding = fromAddress<Binding>(memoryAddress_);
  World* world = binding->world;
  world->trace(HostOp::UnhookEvent, [&] { return "UnhookEvent(" + quoted(eventName) + ")"; });
  for (auto& hook : world->hooks) {
    if (hook.owner == binding->plugin && hook.eventName == eventName) {
      hook.removed = true;
    }
  }
  world->sweepHooks();
}

// --- CVarManagerWrapper ----------------------------------------------------------------------

CVarManagerWrapper::CVarManagerWrapper(std::uintptr_t memoryAddress)
    : memoryAddress_(memoryAddress) {}
CVarManagerWrapper::~CVarManagerWrapper() = default;

// The call is traced with all its arguments before the strings are moved.
CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue,
                                             std::string description, bool searchable, bool hasMin,
                                             float min, bool hasMax, float max, bool saveToConfig) {
  expectHostThread(HostOp::RegisterCvar);
  Binding* binding = fromAddress<Binding>(memoryAddress_);
  World* world = binding->world;
  world->trace(HostOp::RegisterCvar, [&] {
    return "registerCvar(" + quoted(name) + ", " + quoted(defaultValue) + ", " +
           quoted(description) + ", " + boolean(searchable) + ", " + boolean(hasMin) + ", " +
           number(min) + ", " + boolean(hasMax) + ", " + number(max) + ", " +
           boolean(saveToConfig) + ") -> CVarWrapper";
  });
  // The variable is appended under the calling plugin with no check for an existing name, so
  // registering a name twice keeps both entries.
  world->cvars.push_back({binding->plugin, std::move(name), std::move(defaultValue),
                          std::move(description), searchable, hasMin, min, hasMax, max,
                          saveToConfig});
  // The CVarWrapper's address is the World, not the new variable.
  return CVarWrapper(toAddress(world));
}

// Permissions go through std::to_string, so the uint8_t shows as a number, not a character.
void CVarManagerWrapper::registerNotifier(std::string name,
                                          std::function<void(std::vector<std::string>)> callback,
                                          std::string description, std::uint8_t permissions) {
  expectHostThread(HostOp::RegisterNotifier);
  Binding* binding = fromAddress<Binding>(memoryAddress_);
  World* world = binding->world;
  world->trace(HostOp::RegisterNotifier, [&] {
    return "registerNotifier(" + quoted(name) + ", callable, " + quoted(description) + ", " +
           std::to_string(permissions) + ")";
  });
  // Appended with removed false. Unlike HookEvent, nothing is swept here.
  world->commands.push_back(
      {{binding->plugin, std::move(name), std::move(description), permissions},
       std::move(callback),
       false});
}
