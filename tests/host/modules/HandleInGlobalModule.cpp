// A plugin that keeps the game's host handle in a global: it outlives the instance.
#include "TestModule.h"

namespace {
std::shared_ptr<GameWrapper> keptGame;

class KeepingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override { keptGame = gameHandle; }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(KeepingPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(KeepingPlugin, kCorvaneInterfaceVersion, &deleteMe)
