#include "validate/harness/CheckWorld.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "hosting/PluginHost.h"
#include "platform/UserFolders.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Files up to this size are compared by their bytes; larger ones by size and time written.
constexpr std::uintmax_t kKeptContent = 1024 * 1024;

[[nodiscard]] bool writeCanary(const fs::path& path, std::string& reason) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kCanaryText;
  out.close();
  if (out.fail()) {
    reason = utf8Of(path) + ": cannot be written";
    return false;
  }
  return true;
}

// The state of one entry; false, with why in error, when it cannot be looked at.
[[nodiscard]] bool stateOf(const fs::directory_entry& entry, EntryState& state,
                           std::error_code& error) {
  const fs::file_status status = entry.symlink_status(error);
  if (error) {
    return false;
  }
  state.type = status.type();
  state.permissions = status.permissions();
  if (state.type == fs::file_type::symlink) {
    state.linkTarget = utf8Of(fs::read_symlink(entry.path(), error));
    return !error;
  }
  if (state.type != fs::file_type::regular) {
    return true;
  }
  state.size = entry.file_size(error);
  if (!error) {
    state.written = entry.last_write_time(error);
  }
  if (error || state.size > kKeptContent) {
    return !error;
  }
  // A file this user may not read is told apart by its permissions and its time written.
  state.contentKept = readWholeFile(entry.path(), state.content);
  return true;
}

}  // namespace

bool dataFileInside(const std::string& text, std::string& normal, std::string& reason) {
  const fs::path path = pathFromUtf8(text);
  if (path.empty() || path.has_root_name() || path.has_root_directory()) {
    reason = path.empty() ? "is empty" : "is absolute";
    return false;
  }
  for (const auto& part : path) {
    if (part == "..") {
      reason = "leads out of it";
      return false;
    }
  }
  const fs::path lexical = path.lexically_normal();
  if (lexical.empty() || lexical == "." || !lexical.has_filename()) {
    reason = "names no file";
    return false;
  }
  normal = genericUtf8Of(lexical);
  return true;
}

bool makeWorld(const fs::path& scratch, WorldEnvironment& environment, std::string& reason) {
  std::error_code error;
  fs::create_directories(scratch / pathFromUtf8(kDataFolder), error);
  environment.clear();
  // Each variable points at its folder in the scratch folder: where a well-behaved lookup of
  // home, temporary and application-data folders leads on this platform.
  for (const FolderVariable& variable : folderVariables()) {
    if (error) {
      break;
    }
    const fs::path folder = scratch / variable.folder;
    fs::create_directories(folder, error);
    environment.emplace_back(variable.name, utf8Of(folder));
  }
  if (error) {
    reason = utf8Of(scratch) + ": " + error.message();
    return false;
  }
  return writeCanary(scratch / pathFromUtf8(kCanaryFile), reason);
}

namespace {

// Whether path is folder or inside it (both lexically normal and absolute).
bool isWithin(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool makeOwnSystemFolders(const fs::path& scratch, const std::vector<fs::path>& keep,
                          std::vector<FolderBind>& binds, std::string& reason) {
  binds.clear();
  // The system's folders for temporary files, each of which the child sees as its world's own.
  if (systemTemporaryFolders().empty()) {
    return true;
  }
  std::error_code error;
  std::vector<fs::path> kept;  // canonical, none inside another
  for (const fs::path& folder : keep) {
    const fs::path real = fs::weakly_canonical(folder, error);
    if (error) {
      reason = utf8Of(folder) + ": " + error.message();
      return false;
    }
    kept.push_back(real);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<FolderBind> covers;
  std::vector<fs::path> covered;
  for (const char* name : systemTemporaryFolders()) {
    const fs::path system = fs::canonical(name, error);
    if (error || !fs::is_directory(system, error) ||
        std::find(covered.begin(), covered.end(), system) != covered.end()) {
      error.clear();  // a system without it, or one where it leads to another of them
      continue;
    }
    covered.push_back(system);
    const fs::path own = scratch / system.relative_path();
    fs::create_directories(own, error);
    for (const fs::path& folder : kept) {
      const bool inAnother = std::any_of(kept.begin(), kept.end(), [&folder](const fs::path& k) {
        return k != folder && isWithin(folder, k);
      });
      if (!error && !inAnother && isWithin(folder, system)) {
        const fs::path target = own / folder.lexically_relative(system);
        fs::create_directories(target, error);
        binds.push_back({folder, target});
      }
    }
    if (error) {
      reason = utf8Of(own) + ": " + error.message();
      return false;
    }
    covers.push_back({own, system});
  }
  binds.insert(binds.end(), covers.begin(), covers.end());
  return true;
}

bool snapshotOutsideData(const fs::path& scratch, FolderSnapshot& snapshot, std::string& reason) {
  snapshot.clear();
  std::error_code error;
  fs::recursive_directory_iterator it(scratch, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = genericUtf8Of(it->path().lexically_relative(scratch));
    if (!stateOf(*it, snapshot[name], error)) {
      reason = name + ": " + error.message();
      return false;
    }
    if (name == kDataFolder) {
      it.disable_recursion_pending();  // the plugin's own
    }
  }
  if (error) {
    reason = utf8Of(scratch) + ": " + error.message();
    return false;
  }
  return true;
}

std::vector<FolderChange> changesBetween(const FolderSnapshot& before,
                                         const FolderSnapshot& after) {
  std::vector<FolderChange> changes;
  auto was = before.begin();
  auto is = after.begin();
  while (was != before.end() || is != after.end()) {
    if (is == after.end() || (was != before.end() && was->first < is->first)) {
      changes.push_back({was->first, "removed"});
      ++was;
    } else if (was == before.end() || is->first < was->first) {
      changes.push_back({is->first, "created"});
      ++is;
    } else {
      if (!(was->second == is->second)) {
        changes.push_back({is->first, "changed"});
      }
      ++was;
      ++is;
    }
  }
  return changes;
}

}  // namespace host
