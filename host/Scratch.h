#pragma once

#include <filesystem>
#include <string>

// A new, empty directory under the system's temporary directory, named prefix-NUMBER.
std::filesystem::path makeScratchDirectory(const std::string& prefix);
