#pragma once

#include <filesystem>
#include <string>

namespace host {

// Where the build puts what runs together: the host program, the stand-in SDK, the plugin
// modules and the test and benchmark executables all land in one folder, as an installed host
// keeps them. What each platform does its own way is in ProgramFilesLinux.cpp and
// ProgramFilesWindows.cpp.

// The running program's own path, and its folder (or the one useProgramDirectory gave).
[[nodiscard]] std::filesystem::path currentExecutable();
[[nodiscard]] std::filesystem::path programDirectory();

// Points programDirectory, and so builtModule and builtProgram, at folder from now on: for a
// process that goes on as a user who may not enter its own folder (a test's child that drops
// root privileges), given a copy of that folder it may enter. One thread calls it, before
// anything else in the process reads these.
void useProgramDirectory(const std::filesystem::path& folder);

// The file names the platform gives a plugin module and a program built under name.
[[nodiscard]] std::string moduleFileName(const std::string& name);
[[nodiscard]] std::string programFileName(const std::string& name);

// A module or program of this build, in the running program's folder.
[[nodiscard]] std::filesystem::path builtModule(const std::string& name);
[[nodiscard]] std::filesystem::path builtProgram(const std::string& name);

}  // namespace host
