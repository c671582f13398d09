#pragma once

#include <string>
#include <vector>

#include "validate/harness/ValidationCheck.h"

namespace host {

// Every check, in the order they run.
const std::vector<ValidationCheck>& validationChecks();

// The check with that id, or null.
const ValidationCheck* findCheck(const std::string& id);

const char* needsName(CheckNeeds needs);

}  // namespace host
