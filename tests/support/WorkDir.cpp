/*
 * Makes scratch folders that either exist or throw, a working directory that is one of them, and
 * whole-file binary reads and writes. Every failure becomes a std::runtime_error carrying the
 * reason that host::ScratchFolder or the stream gave.
 */
#include "WorkDir.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// The folder make made, or an exception saying why it could not.
template <typename Make>
host::ScratchFolder madeOrThrown(Make make) {
  host::ScratchFolder folder;
  std::string reason;
  // make reports failure through its bool result and fills reason, which becomes part of the
  // exception text.
  if (!make(folder, reason)) {
    throw std::runtime_error("cannot make a scratch folder: " + reason);
  }
  return folder;
}

}  // namespace

host::ScratchFolder madeScratch(const std::string& prefix) {
  return madeOrThrown([&](host::ScratchFolder& f, std::string& r) { return f.make(prefix, r); });
}

host::ScratchFolder madeScratchAt(const fs::path& path) {
  return madeOrThrown([&](host::ScratchFolder& f, std::string& r) { return f.makeAt(path, r); });
}

ScopedWorkDir::ScopedWorkDir() : folder_(madeScratch("skydash-test")) {
  std::string reason;
  if (!folder_.enter(reason)) {
    throw std::runtime_error(reason);
  }
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // Binary mode keeps bytes as they are; an empty file gives "", which is not the same as nullopt.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A stream that failed to open already has failbit set, so this check covers both open and write
  // failures.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace testing_support
