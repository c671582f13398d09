/*
 * Builds the list of every validation check once, from each topic's rows in a fixed order, and
 * looks checks up in it by id. registryFault reports the first thing that makes a list of rows
 * unfit to be a registry. needsName gives each CheckNeeds value the name the check list shows.
 */
#include "validate/CheckRegistry.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "validate/checks/Checks.h"

namespace host {

const std::vector<ValidationCheck>& validationChecks() {
  // A function-local static, so the topics are gathered only on the first call and the same vector
  // is returned for the rest of the program.
  static const std::vector<ValidationCheck> registry = [] {
    using namespace checks;
    std::vector<ValidationCheck> all;
    // The order of this list is the order checks run in, so a topic added in the middle moves
    // every check after it.
    for (const auto topic : {boundaryChecks, behaviourChecks, longSessionChecks, resourceChecks,
                             quietChecks, memoryChecks, fileChecks, randomChecks}) {
      const std::vector<ValidationCheck> rows = topic();
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  }();
  return registry;
}

std::string registryFault(const std::vector<ValidationCheck>& rows) {
  std::set<std::string_view> ids;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const ValidationCheck& row = rows[at];
    const std::string which = "row " + std::to_string(at + 1);
    // Rows are numbered from 1 in messages; the id is checked before it is used as a set key or in
    // a message.
    if (row.id == nullptr || *row.id == '\0') {
      return which + " has no id";
    }
    const std::string named = which + " ('" + row.id + "')";
    // A repeated id names the later row, e.g. "row 5 ('x') repeats an earlier row's id" when row 2
    // was also 'x'.
    if (!ids.insert(row.id).second) {
      return named + " repeats an earlier row's id";
    }
    if (row.title == nullptr || *row.title == '\0') {
      return named + " has no title";
    }
    if (row.run == nullptr) {
      return named + " has no body";
    }
  }
  return "";
}

const ValidationCheck* findCheck(const std::string& id) {
  const auto& all = validationChecks();
  // The first row with that id is returned; registryFault is what rules out a second.
  const auto found =
      std::find_if(all.begin(), all.end(), [&id](const ValidationCheck& c) { return id == c.id; });
  return found == all.end() ? nullptr : &*found;
}

const char* needsName(CheckNeeds needs) {
  switch (needs) {
    case CheckNeeds::Opened:
      return "opened";
    case CheckNeeds::Loaded:
      return "loaded";
    case CheckNeeds::CommandsRun:
      return "commands-run";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace host
