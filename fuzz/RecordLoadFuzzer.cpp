// Arbitrary bytes as the record file, then a load: the plugin must neither crash nor misread.
// Every input's restored best is checked against the reference model's reading of the same
// bytes, and the record must be left as it was.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <standin/SimGame.h>

#include "Skydash.h"
#include "TimerModel.h"
#include "WorkDir.h"
#include "common/Scratch.h"

using namespace host;
using namespace skydash;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static: removed when the fuzzer exits. The data folder is the one the record lives in.
  static ScratchFolder root =
      enteredScratchOrAbort("skydash-fuzz-record", fs::path(RECORD_PATH).parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing_support::writeFile(RECORD_PATH, bytes);

  standin::SimGame game;
  standin::PluginHandles handles = game.connectPlugin();
  auto timer = std::make_shared<Skydash>();
  timer->cvarManagerHandle = handles.cvarManager;
  timer->gameHandle = handles.game;
  timer->onLoad();

  const float expected = model::parseRecordText(bytes).value_or(-1.0f);
  const float restored = timer->allTimeBest;
  if (!(restored == expected || (std::isnan(restored) && std::isnan(expected)))) {
    std::fprintf(stderr, "restored %.9g, the model reads %.9g\n", static_cast<double>(restored),
                 static_cast<double>(expected));
    std::abort();
  }
  if (testing_support::readFile(RECORD_PATH) != bytes) {
    std::fprintf(stderr, "the load changed the record\n");
    std::abort();
  }
  game.withdraw(handles.id);
  return 0;
}
