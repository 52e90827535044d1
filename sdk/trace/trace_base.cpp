/*
 * Supplies the default event handling of trace backends: purchases become plain events, and plain
 * events end as a verbose log line with the backend's mapped name.
 */
#include "sdk/trace/trace_base.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

void TraceBase::LogEvent(const std::string& p_event_type, const TraceParamsPtr& /*p_params*/) {
  if (ZarnSDK::IsVerboseLog())
    engine::Log::Info(fmt::format("{0}.{1}.Report:{2}, {3}", TAG, GetTraceName(), p_event_type, GetValue(p_event_type)));
}

void TraceBase::LogPurchaseEvent(const std::string& p_event_type, float /*p_amount*/, const std::string& /*p_currency*/,
                                 const TraceParamsPtr& p_params) {
  // Virtual call, so a backend overriding only LogEvent still gets purchases.
  LogEvent(p_event_type, p_params);
}

const std::string& TraceBase::GetValue(const std::string& p_key) const {
  // Static, so the returned reference stays valid after the call.
  static const std::string kNone;
  if (!trace_map_) return kNone;
  const std::string* v = trace_map_->Find(p_key);
  return v ? *v : kNone;
}

}  // namespace com::zarn::sdk
