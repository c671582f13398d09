#pragma once

// The host's thread on POSIX: one thread-local flag, in the static thread-local block (the
// library is linked by its host, not loaded later), read without a call. For OnHostThread.h.
namespace standin::detail {

extern constinit thread_local bool onHostThreadHere __attribute__((tls_model("initial-exec")));

inline bool onHostThreadFast() {
  return onHostThreadHere;
}

inline void markHostThreadHere() {
  onHostThreadHere = true;
}

}  // namespace standin::detail
