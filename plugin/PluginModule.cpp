// The timer's module: the export record, the two entry points and the one handle that owns the
// instance. The record names the timer's own source (CORVANE_PLUGIN_SOURCE_FILE) and the
// project's version (SKYDASH_VERSION), both given by the build.
#include <pluginsdk/PluginModule.h>

#include "Skydash.h"

CORVANE_PLUGIN_MODULE(skydash::Skydash, "Skydash", SKYDASH_VERSION)
