#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CVarWrapper.h"
#include "SdkApi.h"

// The host's registry of console variables and commands, as one plugin sees it. The host makes
// one for each plugin instance and owns it; the plugin reaches it through
// CorvanePlugin::cvarManagerHandle. Tags: CorvanePlugin.h.
class PLUGINSDK_API CVarManagerWrapper {
 public:
  // [thread: host] [state: opened] Made by the host only; goes with the last handle to it.
  explicit CVarManagerWrapper(std::uintptr_t memoryAddress);
  CVarManagerWrapper(const CVarManagerWrapper&) = delete;
  CVarManagerWrapper& operator=(const CVarManagerWrapper&) = delete;
  ~CVarManagerWrapper();

  // [thread: host] [state: loaded]
  // Registers a console variable. searchable lists it in the console's completion; hasMin/min
  // and hasMax/max bound numeric values; saveToConfig keeps its value across sessions.
  CVarWrapper registerCvar(std::string name, std::string defaultValue, std::string description,
                           bool searchable, bool hasMin, float min, bool hasMax, float max,
                           bool saveToConfig);
  // [thread: host] [state: loaded] [callback: any host operation]
  // Registers a console command: callback runs with the words the user typed after the name
  // each time the command is entered. The host keeps the callback until it unloads the plugin.
  // permissions restricts where the command may be run; 0 means everywhere.
  void registerNotifier(std::string name, std::function<void(std::vector<std::string>)> callback,
                        std::string description, std::uint8_t permissions);

 private:
  std::uintptr_t memoryAddress_;
};
