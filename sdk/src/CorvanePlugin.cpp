// The plugin base class, exported for the host under its decorated names.
#include <pluginsdk/CorvanePlugin.h>
#include <pluginsdk/PluginLayout.h>

namespace Corvane::Plugin {

CorvanePlugin::CorvanePlugin() = default;
CorvanePlugin::CorvanePlugin(const CorvanePlugin& other) = default;
CorvanePlugin::CorvanePlugin(CorvanePlugin&& other) = default;
CorvanePlugin::~CorvanePlugin() = default;
CorvanePlugin& CorvanePlugin::operator=(const CorvanePlugin& other) = default;
CorvanePlugin& CorvanePlugin::operator=(CorvanePlugin&& other) = default;

void CorvanePlugin::onLoad() {}
void CorvanePlugin::onUnload() {}

}  // namespace Corvane::Plugin
