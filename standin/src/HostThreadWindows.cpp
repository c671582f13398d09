/*
 * The Windows host-thread id, 0 until a thread claims.
 */
#include "OnHostThread.h"

namespace standin::detail {

std::atomic<DWORD> hostThreadId{0};

}  // namespace standin::detail
