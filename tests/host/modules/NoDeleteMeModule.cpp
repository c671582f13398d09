// A plugin that exports no deleteMe: its record points at an internal function instead.
#include "TestModule.h"

namespace {
class LeakyPlugin final : public Corvane::Plugin::CorvanePlugin {};
}  // namespace

TEST_MODULE_GET_PLUGIN(LeakyPlugin)
TEST_MODULE_RECORD(LeakyPlugin, kCorvaneInterfaceVersion, &test_module::destroy)
