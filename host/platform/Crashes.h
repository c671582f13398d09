#pragma once

namespace host {

// A plugin that crashes ends the process at once, with its exception code as the exit status:
// no error dialog waits for a click (Windows; elsewhere there is none to keep away). Called
// before the module is opened.
void crashWithoutDialog();

}  // namespace host
