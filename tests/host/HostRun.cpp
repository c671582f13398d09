/*
 * Locates built modules and test data, runs the host as a subprocess, and sets environment
 * variables and temporary folders for a scope's length. ScopedTempFolder makes a scratch folder
 * and points the platform's temp variables at it through ScopedEnvironment. whyNoNamespaces runs
 * the record check once and keeps the note on missing namespaces.
 */
#include "HostRun.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cstdlib>
#endif

#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Utf8Path.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace host;

fs::path module(const std::string& name) {
#if !defined(_WIN32)
  // The SDK library keeps the platform's "lib" prefix; plugin modules have none.
  if (name == "pluginsdk") {
    return programDirectory() / ("lib" + moduleFileName("pluginsdk"));
  }
#endif
  return builtModule(name);
}

fs::path testData(const std::string& name) {
  return programDirectory() / "testdata" / name;
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const fs::path& value) : name_(name) {
#if defined(_WIN32)
  SetEnvironmentVariableW(pathFromUtf8(name).c_str(), value.c_str());
#else
  // The 1 overwrites an existing value; the destructor removes the variable outright, so an
  // earlier value isn't put back.
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

ScopedEnvironment::~ScopedEnvironment() {
#if defined(_WIN32)
  SetEnvironmentVariableW(pathFromUtf8(name_).c_str(), nullptr);
#else
  unsetenv(name_.c_str());
#endif
}

ScopedTempFolder::ScopedTempFolder(const fs::path& name)
    : folder_(madeScratchAt(name)),
#if defined(_WIN32)
      tmp_("TMP", path()),
      temp_("TEMP", path())
#else
      tmpdir_("TMPDIR", path())
#endif
{
}

std::string ScopedTempFolder::leftovers(const std::string& allowed) const {
  std::string names;
  for (const auto& entry : fs::directory_iterator(path())) {
    const std::string name = utf8Of(entry.path().filename());
    // A substring test: with allowed "keep.txt", both keep.txt and keep are skipped; only
    // top-level entries are listed.
    if (allowed.find(name) == std::string::npos) {
      names += name + "\n";
    }
  }
  return names;
}

HostRun runHost(const std::vector<std::string>& arguments, const fs::path& input) {
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  HostRun run;
  run.result = runSubprocess(builtProgram("corvane-host"), arguments, 120, errorsFile, input);
  run.errors = readFile(errorsFile).value_or("");
  return run;
}

const std::string& whyNoNamespaces() {
  // Built once per test process, so the host runs this at most once; the text runs from the phrase
  // to the report's end, or is empty without it.
  static const std::string why = [] {
    const ScratchFolder folder = madeScratch("skydash-namespaces");
    const fs::path report = folder.path() / "report.json";
    const SubprocessResult run = runSubprocess(builtProgram("corvane-host"),
                                               {"--validate", "--check", "record", "--report-json",
                                                report.string(), module("skydash").string()},
                                               120);
    const std::string notes = readFile(report).value_or("no report: " + run.output);
    const std::size_t note = notes.find("ran without namespaces of their own");
    return note == std::string::npos ? std::string() : notes.substr(note);
  }();
  return why;
}

}  // namespace testing_support
