#pragma once

#include <string>

namespace host {

// What this process holds now: its threads and its open files (on Windows, its handles). A
// count that the platform does not give says why.
struct ProcessResources {
  bool threadsCounted = false;
  long threads = 0;
  std::string whyNotThreads;
  bool filesCounted = false;
  long files = 0;
  std::string whyNotFiles;
};

[[nodiscard]] ProcessResources countProcessResources();

}  // namespace host
