// A plugin that allocates a block at every load and never frees it.
#include "TestModule.h"

namespace {
int* volatile lastBlock = nullptr;

class LeakingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override { lastBlock = new int[16]; }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(LeakingPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(LeakingPlugin, kCorvaneInterfaceVersion, &deleteMe)
