#pragma once

#include <filesystem>
#include <string>

namespace host {

// Where the build puts what runs together: the host program, the stand-in SDK, the plugin
// modules and the test and benchmark executables all land in one folder, as an installed host
// keeps them.

// The running program's own path, and its folder.
[[nodiscard]] std::filesystem::path currentExecutable();
[[nodiscard]] std::filesystem::path programDirectory();

// The file names the platform gives a plugin module and a program built under name.
[[nodiscard]] std::string moduleFileName(const std::string& name);
[[nodiscard]] std::string programFileName(const std::string& name);

// A module or program of this build, in the running program's folder.
[[nodiscard]] std::filesystem::path builtModule(const std::string& name);
[[nodiscard]] std::filesystem::path builtProgram(const std::string& name);

}  // namespace host
