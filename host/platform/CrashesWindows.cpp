/*
 * Suppresses Windows error dialogs and makes an unhandled structured exception terminate the
 * process with its exception code as the exit status.
 */
#include "common/WindowsApi.h"
#include "platform/Crashes.h"

namespace host {

void crashWithoutDialog() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* exception) -> LONG {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
  });
}

}  // namespace host
