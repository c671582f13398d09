// A plugin whose record gives an empty plugin name.
#include "TestModule.h"

namespace {
class NamelessPlugin final : public Corvane::Plugin::CorvanePlugin {};
}  // namespace

TEST_MODULE_GET_PLUGIN(NamelessPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_API const PluginExportRecord exports;
const PluginExportRecord exports = {
    kCorvaneInterfaceVersion, __FILE__,   "NamelessPlugin", "", "1.0",
    kPluginKindGame,          &getPlugin, &deleteMe};
