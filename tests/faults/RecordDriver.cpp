// One thing the timer does with its record, played through the real timer over the stand-in
// game in the working directory (which holds corvane/data), for the test that makes a fault at
// each of its file calls. Prints the chat lines, then "best " and the all-time best it ended
// with. Exit status 0 when the session ended normally, 2 for bad arguments, 3 when the
// Windows form's fault cannot be armed (Win32Faults.h: the Win32 file calls of the action are
// counted, and one of them faulted, as its environment says).
//
//   record_driver load | run SECONDS | reset
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <standin/SimGame.h>

#include "Skydash.h"

#if defined(_WIN32)
#include "Win32Faults.h"
#endif

int main(int argc, char** argv) {
  const bool load = argc == 2 && std::strcmp(argv[1], "load") == 0;
  const bool reset = argc == 2 && std::strcmp(argv[1], "reset") == 0;
  const bool run = argc == 3 && std::strcmp(argv[1], "run") == 0;
  if (!load && !reset && !run) {
    std::cerr << "usage: record_driver load | run SECONDS | reset\n";
    return 2;
  }
  standin::SimGame game;
  const standin::PluginHandles handles = game.connectPlugin();
  // make_shared value-initialises, as getPlugin does.
  const auto plugin = std::make_shared<skydash::Skydash>();
  plugin->cvarManagerHandle = handles.cvarManager;
  plugin->gameHandle = handles.game;
#if defined(_WIN32)
  if (!win32_faults::arm()) {
    return 3;
  }
#endif
  plugin->onLoad();
  if (run) {
    constexpr float kStart = 10.0f;
    game.placeCar(Vector{0.0f, 0.0f, 17.0f});
    game.setClock(kStart);
    plugin->handleJumpPressed();
    game.placeCar(Vector{0.0f, 0.0f, 2000.0f});
    game.setClock(kStart + std::stof(argv[2]));
    plugin->handleRigidBodyCollision();
  } else if (reset) {
    plugin->resetAllTimeBest();
  }
#if defined(_WIN32)
  if (!win32_faults::disarm()) {
    return 3;
  }
#endif
  for (const auto& message : game.chat()) {
    std::cout << message.text << '\n';
  }
  std::cout << "best " << plugin->allTimeBest << '\n';
  game.withdraw(handles.id);
  return std::cout.flush() ? 0 : 1;
}
