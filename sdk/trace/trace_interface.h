#pragma once
// The tracing facade (`ZarnSDK::Tracer()`) and the contract of its backends. Each backend owns
// one column of the event map and turns the game's event key into its own event name.
#include <memory>
#include <string>
#include <vector>

#include "sdk/core/string_map.h"
#include "sdk/trace/trace_value.h"

namespace com::zarn::sdk {

class ITraceManager {
 public:
  virtual ~ITraceManager() = default;
  // The id that tags every event: the account's game open id, the device id, or "".
  virtual const std::string& OpenId() const = 0;
  virtual void SetOpenId(const std::string& p_open_id) = 0;
  virtual void SetDeviceToOpenId() = 0;
  // A resident parameter of the log-service backend; an empty value is ignored.
  virtual void SetZarnResidentParam(const std::string& p_key, const std::string& p_value) = 0;
  // The event keys of the last applied event map.
  virtual const std::vector<std::string>& Keys() const = 0;
  // The event map: comma-separated lines, a header naming the backends, one event per line.
  virtual void SetConfig(const std::string& p_csv) = 0;
  // A null value in the parameters is replaced by "" in the caller's own dictionary. The
  // dictionary is not copied: a queued event sends its state at send time.
  virtual void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) = 0;
  // An amount below 0 reaches the backends as a plain event.
  virtual void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                                const TraceParamsPtr& p_params) = 0;
};

class ITraceInterface {
 public:
  virtual ~ITraceInterface() = default;
  // The backend's column name in the event map, lower case.
  virtual std::string GetTraceName() = 0;
  virtual void OnSdkInited() = 0;
  // Event key to this backend's event name.
  virtual void SetTraceInfo(std::shared_ptr<StringMap> p_dic) = 0;
  virtual bool IsTracable(const std::string& p_key) = 0;
  virtual void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) = 0;
  virtual void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                                const TraceParamsPtr& p_params) = 0;
};

// An event waiting to be sent.
struct TraceData {
  std::string event_type;
  TraceParamsPtr event_params;
  // -1 for a plain event.
  float amount = -1;
  std::string currency;
};

}  // namespace com::zarn::sdk
