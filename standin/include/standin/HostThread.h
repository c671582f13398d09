#pragma once

#include <string>
#include <vector>

#include <pluginsdk/SdkApi.h>

#include "Trace.h"

// The host's thread: the one thread the game drives its plugins on. Every plugin-facing
// operation (HostOp) belongs on it; one called from another thread races with the game's own
// state. The stand-in makes the call all the same, as the game would, and records which
// operation it was, so that the host can say so. For the whole process; any thread may ask.
namespace standin {

// Makes the calling thread the host's, for the rest of the process: the first thread that
// calls this is, as a game has one thread for its plugins. Before that no thread is the host's
// and nothing is recorded. False when another thread already is (nothing changes then). The
// host calls it on the thread that loads a plugin, before the load.
PLUGINSDK_API bool becomeHostThread();

// The operations called from a thread other than the host's since the host's thread was first
// set (or since the last take), each once, in HostOp's order; takes them, so that the next
// call gives only those called anew.
PLUGINSDK_API std::vector<HostOp> takeCallsFromOtherThreads();

// Called, on the thread that made the call, the first time each operation is called from a
// thread other than the host's (again after a take). Null: no one. Set it before a plugin runs.
using OtherThreadObserver = void (*)(HostOp op);
PLUGINSDK_API void setOtherThreadObserver(OtherThreadObserver observer);

// What a host says of such a call: "LogToChatbox called from a thread that is not the host's".
PLUGINSDK_API std::string otherThreadMessage(HostOp op);

}  // namespace standin
