/*
 * Maps console events to interruption signals: Ctrl-C and Ctrl-Break to SIGINT's number, the
 * console's closing to SIGTERM's; any other event passes to the next handler.
 */
#include "common/WindowsApi.h"
#include "platform/Interruption.h"

namespace host {

void catchInterruptions() {
  SetConsoleCtrlHandler(
      [](DWORD event) -> BOOL {
        switch (event) {
          case CTRL_C_EVENT:
          case CTRL_BREAK_EVENT:
            interruptBy(kInterruptSignal);
            // TRUE marks the event as handled, so the default handler does not end the process.
            return TRUE;
          case CTRL_CLOSE_EVENT:
            interruptBy(kTerminateSignal);
            return TRUE;
          default:
            return FALSE;
        }
      },
      TRUE);
}

}  // namespace host
