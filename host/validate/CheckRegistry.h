#pragma once

#include <string>
#include <vector>

#include "validate/harness/ValidationCheck.h"

namespace host {

// Every check, in the order they run: the topics' rows (validate/checks/Checks.h), in order.
const std::vector<ValidationCheck>& validationChecks();

// What is wrong with the rows as a registry, the first fault: a row without an id, title or
// body, or an id an earlier row has; empty when nothing is.
[[nodiscard]] std::string registryFault(const std::vector<ValidationCheck>& rows);

// The check with that id, or null.
const ValidationCheck* findCheck(const std::string& id);

const char* needsName(CheckNeeds needs);

}  // namespace host
