/*
 * The POSIX host-thread flag, false on each thread until it claims.
 */
#include "OnHostThread.h"

namespace standin::detail {

constinit thread_local bool onHostThreadHere __attribute__((tls_model("initial-exec"))) = false;

}  // namespace standin::detail
