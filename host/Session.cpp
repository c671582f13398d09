#include "Session.h"

#include <cmath>

std::string Session::run(const SessionCommand& command) {
  using Kind = SessionCommand::Kind;
  std::string error;
  switch (command.kind) {
    case Kind::Freeplay:
      game_.setFreeplay(command.on);
      return {};
    case Kind::Car:
      game_.placeCar(Vector{0.0f, 0.0f, command.value});
      return {};
    case Kind::NoCar:
      game_.removeCar();
      return {};
    case Kind::Clock:
      game_.setClock(command.value);
      return {};
    case Kind::Wait:
      game_.advanceClock(command.value);
      return {};
    case Kind::Jump:
      game_.fireEvent(standin::kJumpPressedEvent);
      return {};
    case Kind::Collide:
      game_.fireEvent(standin::kRigidBodyCollisionEvent);
      return {};
    case Kind::Attempt:
      attempt(command.value);
      return {};
    case Kind::Load:
      return host_.load(error) ? std::string() : error;
    case Kind::Unload:
      if (!host_.isLoaded()) {
        return "no plugin is loaded";
      }
      host_.unload();
      return {};
    case Kind::Reload:
      host_.unload();
      return host_.load(error) ? std::string() : error;
    case Kind::Console:
      if (!game_.runCommand(command.name, command.words)) {
        return "unknown command " + shownInput(command.name);
      }
      return {};
  }
  return "unsupported command";
}

void Session::attempt(float seconds) {
  // From the floor, press jump, then climb in physics ticks, decelerating so as to reach the
  // ceiling just as the time is up, and touch it. The car then drops back to the floor.
  const float start = game_.clock();
  const float finish = start + seconds;
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
  game_.fireEvent(standin::kJumpPressedEvent);
  const int ticks = static_cast<int>(std::ceil(seconds * standin::kPhysicsTicksPerSecond));
  for (int tick = 1; tick <= ticks; ++tick) {
    const double progress = static_cast<double>(tick) / ticks;
    const double climb = progress * (2.0 - progress);
    game_.setClock(tick == ticks ? finish : start + static_cast<float>(seconds * progress));
    game_.placeCar(
        Vector{0.0f, 0.0f,
               static_cast<float>(standin::kFloorHeight +
                                  (standin::kCeilingHeight - standin::kFloorHeight) * climb)});
  }
  game_.fireEvent(standin::kRigidBodyCollisionEvent);
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
}

Session::End Session::play(const Input& input, std::ostream& errors, const std::ostream& output) {
  std::string line;
  long number = 0;
  auto stopped = [&input] { return input.stop != nullptr && input.stop->load(); };
  for (;;) {
    if (stopped()) {
      return {End::Kind::Stopped, {}};
    }
    if (!output) {
      return {End::Kind::OutputFailed, {}};
    }
    if (input.prompt != nullptr) {
      *input.prompt << "> " << std::flush;
    }
    if (!std::getline(input.stream, line)) {
      break;
    }
    if (++number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, sizeof kByteOrderMark - 1);
    }
    const ParsedLine parsed = parseSessionLine(line);
    std::string problem = parsed.error;
    if (problem.empty() && parsed.command) {
      problem = run(*parsed.command);
    }
    if (problem.empty()) {
      continue;
    }
    const std::string where = input.name + ":" + std::to_string(number) + ": ";
    if (!input.interactive) {
      return {End::Kind::ScriptError, where + problem};
    }
    errors << where << problem << std::endl;
  }
  if (stopped()) {
    return {End::Kind::Stopped, {}};
  }
  if (input.stream.bad()) {
    return {End::Kind::Unreadable, {}};
  }
  return {output ? End::Kind::EndOfInput : End::Kind::OutputFailed, {}};
}
