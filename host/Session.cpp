/*
 * Turns parsed session commands into calls on the simulated game and the plugin host. run
 * dispatches one command; fire, load and unload pass plugin calls through guarded, so an exception
 * escaping the plugin leaves as a PluginThrew. play reads the input line by line, parses each with
 * parseSessionLine, runs it and decides how the session ends.
 */
#include "Session.h"

#include <cmath>

namespace host {

bool Session::run(const SessionCommand& command, std::string& reason) {
  using Kind = SessionCommand::Kind;
  switch (command.kind) {
    case Kind::Freeplay:
      game_.setFreeplay(command.on);
      return true;
    case Kind::Car:
      game_.placeCar(Vector{0.0f, 0.0f, command.value});
      return true;
    case Kind::NoCar:
      game_.removeCar();
      return true;
    case Kind::Clock:
      game_.setClock(command.value);
      return true;
    case Kind::Wait:
      game_.advanceClock(command.value);
      return true;
    case Kind::Jump:
      fire(standin::kJumpPressedEvent);
      return true;
    case Kind::Collide:
      fire(standin::kRigidBodyCollisionEvent);
      return true;
    case Kind::Event:
      fire(command.name);
      return true;
    case Kind::Attempt:
      attempt(command.value);
      return true;
    case Kind::Load:
      return load(reason);
    case Kind::Unload:
      // Only Unload refuses when nothing is loaded; Reload unloads regardless, which does nothing
      // without a plugin, then loads.
      if (!host_.isLoaded()) {
        reason = "no plugin is loaded";
        return false;
      }
      unload();
      return true;
    case Kind::Reload:
      unload();
      return load(reason);
    case Kind::Console: {
      bool known = false;
      guarded([&] { return "the command '" + command.name + "'"; },
              [&] { known = game_.runCommand(command.name, command.words); });
      if (!known) {
        reason = "unknown command " + shownInput(command.name);
      }
      return known;
    }
  }
  // Reached only for a kind value outside the enumerators handled above.
  reason = "unsupported command";
  return false;
}

void Session::fire(const std::string& event) {
  guarded([&] { return "the handler of '" + event + "'"; }, [&] { game_.fireEvent(event); });
}

bool Session::load(std::string& reason) {
  bool loaded = false;
  guarded(named("createInstance or onLoad"), [&] { loaded = host_.load(reason); });
  return loaded;
}

void Session::unload() {
  guarded(named("onUnload or destroyInstance"), [&] { host_.unload(); });
}

void Session::attempt(float seconds) {
  // From the floor, press jump, then climb in physics ticks, decelerating so as to reach the
  // ceiling just as the time is up, and touch it. The car then drops back to the floor.
  const float start = game_.clock();
  const float finish = start + seconds;
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
  fire(standin::kJumpPressedEvent);
  // Rounded up, so a fractional tick still gets one. With 4 ticks, progress 0.25, 0.5, 0.75 and 1
  // gives climb 0.4375, 0.75, 0.9375 and 1: the steps shrink as the car slows towards the ceiling.
  const int ticks = static_cast<int>(std::ceil(seconds * standin::kPhysicsTicksPerSecond));
  for (int tick = 1; tick <= ticks; ++tick) {
    const double progress = static_cast<double>(tick) / ticks;
    const double climb = progress * (2.0 - progress);
    // The last tick lands exactly on finish rather than on start plus seconds times 1, which float
    // rounding could put slightly off.
    game_.setClock(tick == ticks ? finish : start + static_cast<float>(seconds * progress));
    game_.placeCar(
        Vector{0.0f, 0.0f,
               static_cast<float>(standin::kFloorHeight +
                                  (standin::kCeilingHeight - standin::kFloorHeight) * climb)});
  }
  fire(standin::kRigidBodyCollisionEvent);
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
}

Session::End Session::play(const Input& input, std::ostream& errors, const std::ostream& output) {
  std::string line;
  long number = 0;
  // Checked before each line and again after the loop, as a signal can end a blocked read.
  auto stopped = [&input] { return input.stop != nullptr && input.stop->load(); };
  for (;;) {
    if (stopped()) {
      return {End::Kind::Stopped, {}, {}};
    }
    // output is only tested, never written here: once the chat stream has failed, the session ends
    // before the next line.
    if (!output) {
      return {End::Kind::OutputFailed, {}, {}};
    }
    if (input.prompt != nullptr) {
      *input.prompt << "> " << std::flush;
    }
    if (!std::getline(input.stream, line)) {
      break;
    }
    // Only the first line may carry the mark; sizeof less one is its length without the
    // terminating null.
    if (++number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, sizeof kByteOrderMark - 1);
    }
    std::optional<SessionCommand> command;
    std::string problem;
    const std::string where = input.name + ":" + std::to_string(number) + ": ";
    try {
      // A blank or comment line parses with no command and moves on; a parse failure or a failed
      // run leaves its reason in problem.
      if (parseSessionLine(line, command, problem) && (!command || run(*command, problem))) {
        continue;
      }
    } catch (const PluginThrew& threw) {
      return {End::Kind::PluginThrew, where + threw.description, threw.escaped};
    }
    if (!input.interactive) {
      return {End::Kind::ScriptError, where + problem, {}};
    }
    errors << where << problem << std::endl;
  }
  if (stopped()) {
    return {End::Kind::Stopped, {}, {}};
  }
  // bad tells a read error from the end of input, which getline reports the same way.
  if (input.stream.bad()) {
    return {End::Kind::Unreadable, {}, {}};
  }
  return {output ? End::Kind::EndOfInput : End::Kind::OutputFailed, {}, {}};
}

}  // namespace host
