// A plugin whose hand-written export record takes its version text from a buffer that onLoad
// reuses for a text of its own: after the first load the record says another version.
#include <cstdio>

#include "TestModule.h"

namespace {
char textBuffer[32] = "1.0";
int loads = 0;

class ReusedRecordPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override { std::snprintf(textBuffer, sizeof textBuffer, "load %d", ++loads); }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(ReusedRecordPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_API const PluginExportRecord exports;
const PluginExportRecord exports = {kCorvaneInterfaceVersion,
                                    __FILE__,
                                    "ReusedRecordPlugin",
                                    "ReusedRecordPlugin",
                                    textBuffer,
                                    kPluginKindGame,
                                    &getPlugin,
                                    &deleteMe};
