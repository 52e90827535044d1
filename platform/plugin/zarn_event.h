#pragma once
// The plug-in's event stream: slow results reach the SDK's scene object as one message per
// string, framed by "event_begin" and "event_finish".
#include <string>
#include <vector>

namespace com::zarn {

inline constexpr const char* kEventReceiver = "ZarnSDK";
inline constexpr const char* kEventMethod = "OnZarnEventHandler";
inline constexpr const char* kEventBegin = "event_begin";
inline constexpr const char* kEventFinish = "event_finish";

// Sends "event_begin", each string, "event_finish" (thread-safe; never interleaved with
// another event; delivered on the main thread at the start of the next frame).
void SendEvent(const std::vector<std::string>& strings);

}  // namespace com::zarn
