/*
 * Carries out session commands against the simulated game and the plugin host. play reads lines
 * from a LineReader or a stream, parses each with parseSessionLine, answers help itself, and hands
 * other commands to run, which dispatches through the verb table back into fire, attempt, load,
 * unload and runCommand. Those members wrap every call into the plugin in guarded, so an exception
 * that escapes the plugin surfaces as a PluginThrew, and play turns that into an End. help and
 * banner describe the verbs and the loaded plugin's console commands.
 */
#include "session/Session.h"

#include <cmath>

#include "common/Joined.h"

namespace host {

bool Session::run(const SessionCommand& command, std::string& reason) {
  return runSessionCommand(*this, command, reason);
}

// The lambda sets known only when the plugin's call returns, so a false result means the game
// reported no command of that name.
bool Session::runCommand(const std::string& name, const std::vector<std::string>& words) {
  bool known = false;
  guarded([&] { return "the command '" + name + "'"; },
          [&] { known = game_.runCommand(name, words); });
  return known;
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
  // The attempt starts with the car on the floor, so the climb covers the full floor-to-ceiling
  // height whatever came before.
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
  fire(standin::kJumpPressedEvent);
  // The attempt row accepts only seconds above 0, so ticks is at least 1 and the division below
  // never divides by zero.
  const int ticks = static_cast<int>(std::ceil(seconds * standin::kPhysicsTicksPerSecond));
  for (int tick = 1; tick <= ticks; ++tick) {
    const double progress = static_cast<double>(tick) / ticks;
    // An ease-out curve: its slope is 2 - 2 * progress, which falls to 0 at the end. With 4 ticks
    // the climb is 0.4375, 0.75, 0.9375 and then 1, the ceiling.
    const double climb = progress * (2.0 - progress);
    // The last tick puts the clock at finish itself, so the collision fires at exactly start +
    // seconds.
    game_.setClock(tick == ticks ? finish : start + static_cast<float>(seconds * progress));
    game_.placeCar(
        Vector{0.0f, 0.0f,
               static_cast<float>(standin::kFloorHeight +
                                  (standin::kCeilingHeight - standin::kFloorHeight) * climb)});
  }
  fire(standin::kRigidBodyCollisionEvent);
  game_.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
}

std::string Session::help() const {
  std::string text = "Session commands:\n" + sessionVocabulary();
  // With nothing loaded the text stops here: there are no plugin commands to list, and the line
  // about the end of input is left out.
  if (!host_.isLoaded()) {
    return text + "No plugin is loaded: 'load' loads one.\n";
  }
  text += "The plugin's commands:\n";
  for (const standin::ConsoleCommand& command : game_.consoleCommands()) {
    text += sessionHelpLine(command.name, command.description);
  }
  return text +
         "The end of input (Ctrl-D; on Windows Ctrl-Z, Enter) or Ctrl-C unloads the plugin and "
         "ends the session.\n";
}

std::string Session::banner(const std::string& moduleName) const {
  std::vector<std::string> names;
  for (const standin::ConsoleCommand& command : game_.consoleCommands()) {
    names.push_back(command.name);
  }
  const PluginExportRecord* record = host_.record();
  // With no export record the text names only the module, for example "MODULE. Type 'help' for
  // more."
  std::string text = record != nullptr ? std::string(record->pluginName) + " " +
                                             record->pluginVersion + " from " + moduleName + "."
                                       : moduleName + ".";
  text += names.empty() ? "" : " Commands: " + joined(names, ", ") + ".";
  return text + " Type 'help' for more.\n";
}

bool Session::readLine(const Input& input, std::string& line) const {
  // A LineReader prints its own prompt, so "> " is written only when reading from the stream.
  if (input.lines != nullptr) {
    return input.lines->next(line);
  }
  if (input.prompt != nullptr) {
    *input.prompt << "> " << std::flush;
  }
  return static_cast<bool>(std::getline(input.stream, line));
}

Session::End Session::play(const Input& input, std::ostream& errors, const std::ostream& output) {
  std::string line;
  long number = 0;
  // The stop flag is read both before each line and after the loop, so a stop set during a command
  // ends the session before the next read.
  auto stopped = [&input] { return input.stop != nullptr && input.stop->load(); };
  const SessionPlace place = input.interactive ? SessionPlace::Prompt : SessionPlace::Script;
  for (;;) {
    if (stopped()) {
      break;
    }
    // The check comes before reading, so a failed output stream ends the session without another
    // line being consumed.
    if (!output) {
      return {End::Kind::OutputFailed, {}, {}};
    }
    if (!readLine(input, line)) {
      break;
    }
    // number is incremented on every line, but only the first line can carry the byte-order mark.
    // sizeof counts the array's terminating null, hence the - 1.
    if (++number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, sizeof kByteOrderMark - 1);
    }
    std::optional<SessionCommand> command;
    std::string problem;
    // At a terminal the line in question is the one just typed: no place is needed.
    const std::string where =
        input.interactive ? "" : input.name + ":" + std::to_string(number) + ": ";
    try {
      const bool parsed = parseSessionLine(line, command, problem, place);
      // Help is answered here, not by run. rowFor admits 'help' and '?' only at a prompt, so in a
      // script those words parse as console commands.
      if (parsed && command && command->kind == SessionCommand::Kind::Help) {
        if (input.prompt != nullptr) {
          *input.prompt << help() << std::flush;
        }
        continue;
      }
      // A parsed line with no command is blank or a comment and is skipped.
      if (parsed && (!command || run(*command, problem))) {
        continue;
      }
    } catch (const PluginThrew& threw) {
      // An escaped exception ends even an interactive session, whose where is empty.
      return {End::Kind::PluginThrew, where + threw.description, threw.escaped};
    }
    // In a script the first bad or failing line ends the session, with its name:line place
    // prepended.
    if (!input.interactive) {
      return {End::Kind::ScriptError, where + problem, {}};
    }
    // A console command can only fail here as unknown when a plugin is loaded, so the hint points
    // to the list of commands.
    if (command && command->kind == SessionCommand::Kind::Console && host_.isLoaded()) {
      problem += " ('help' lists the commands)";
    }
    errors << where << problem << std::endl;
  }
  // Ctrl-D or Ctrl-C left the cursor after the prompt: what follows starts a line of its own.
  if (input.interactive && input.prompt != nullptr) {
    *input.prompt << "\n" << std::flush;
  }
  // Stop comes first, because an interrupt can also make the read fail and would otherwise be
  // reported as Unreadable.
  if (stopped()) {
    return {End::Kind::Stopped, {}, {}};
  }
  // The end of input is not itself a failure; only a LineReader's failed() or a stream's bad()
  // means the input could not be read.
  if (input.lines != nullptr ? input.lines->failed() : input.stream.bad()) {
    return {End::Kind::Unreadable, {}, {}};
  }
  return {output ? End::Kind::EndOfInput : End::Kind::OutputFailed, {}, {}};
}

}  // namespace host
