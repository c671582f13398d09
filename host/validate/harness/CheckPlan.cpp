/*
 * Removes a check's scratch folder when it owns one, reporting a failed removal only as a warning.
 */
#include "validate/harness/CheckPlan.h"

#include <ostream>

namespace host {

void removeCheckFolder(ScratchFolder& folder, const ValidationOptions& options) {
  std::string reason;
  if (folder.owns() && !folder.remove(reason)) {
    *options.errors << "corvane-host: warning: cannot remove a check's scratch folder " << reason
                    << "\n";
  }
}

}  // namespace host
