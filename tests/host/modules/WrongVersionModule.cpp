// A plugin built for an older interface version.
#include "TestModule.h"

namespace {
class OldPlugin final : public Corvane::Plugin::CorvanePlugin {};
}  // namespace

TEST_MODULE_GET_PLUGIN(OldPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(OldPlugin, 94, &deleteMe)
