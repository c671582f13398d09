#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pluginsdk/SdkApi.h>

// The trace of the stand-in host: every call a plugin makes into it, as it is made.
namespace standin {

// The plugin-facing operations of the SDK, one per imported entry point.
enum class HostOp : std::uint8_t {
  IsInFreeplay,
  GetLocalCar,
  IsNull,
  GetLocation,
  GetGameEventAsServer,
  GetSecondsElapsed,
  LogToChatbox,
  HookEvent,
  UnhookEvent,
  RegisterCvar,
  RegisterNotifier,
  DestroyCVarWrapper,
  DestroyServerWrapper,
  DestroyCarWrapper,
};
PLUGINSDK_API std::string_view hostOpName(HostOp op);
// One call a plugin made into the host, as the trace shows it: "GetLocation() -> (0, 0, 17)".
struct HostCall {
  HostOp op;
  std::string text;
  bool fromOtherThread = false;  // made on a thread that is not the host's (HostThread.h)
};

}  // namespace standin
