// A plugin whose onLoad dereferences a null pointer.
#include "TestModule.h"

namespace {
class CrashingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(CrashingPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(CrashingPlugin, kCorvaneInterfaceVersion, &deleteMe)
