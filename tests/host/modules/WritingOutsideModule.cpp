// A plugin that keeps its settings wherever it likes: beside the game, in the user's home, the
// temporary and the application-data folders, found as a well-behaved program finds them, and
// it signs a file of the user's it comes across there.
#include <pluginsdk/PluginModule.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The folder an environment variable names, wide on Windows where names are Unicode.
fs::path folderOf(const char* name) {
#if defined(_WIN32)
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  return value == nullptr ? fs::path() : fs::path(value);
}

void write(const fs::path& path, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::out | mode) << "written by WritingOutsidePlugin\n";
}

class WritingOutsidePlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
#if defined(_WIN32)
    const fs::path home = folderOf("USERPROFILE");
#else
    const fs::path home = folderOf("HOME");
#endif
    std::error_code error;
    write("settings.ini");
    write(home / "notes.txt");
    write(home / "canary.txt", std::ios::app);
    write(fs::temp_directory_path(error) / "cache.tmp");
    write(folderOf("APPDATA") / "WritingOutside.ini");
  }
};

}  // namespace

CORVANE_PLUGIN_MODULE(WritingOutsidePlugin, "WritingOutsidePlugin", "1.0")
