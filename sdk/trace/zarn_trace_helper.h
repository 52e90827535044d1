#pragma once
// The trace backend "zarn": every traced event becomes one GET to the publisher's log service
// (`ZarnConfig::TracerReportUrl`) carrying the event's name, the server time, the event's
// parameters and the resident parameters that describe the device, the player and the network.
//
// Events queue (at most QUEUE_MAX waiting besides the one in flight) and go out one at a time
// from a routine on the SDK component: up to TRY_SEND_MAX attempts on connection or data errors,
// none on an HTTP error; without network the routine waits in one-second steps of game time,
// which costs no attempt. With an empty log-service address the backend is inert.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/object.h"
#include "engine/routine.h"
#include "sdk/core/string_map.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/trace/trace_base.h"

namespace com::zarn::sdk {

class ZarnTraceHelper : public TraceBase, public HoldOnInitAttribute, public std::enable_shared_from_this<ZarnTraceHelper> {
 public:
  static constexpr const char* TRACE_NAME = "zarn";
  static constexpr int TRY_SEND_MAX = 3;
  static constexpr size_t QUEUE_MAX = 100;
  // The wait between two network checks while offline, in seconds of game time.
  static constexpr float NETWORK_WAIT_SECONDS = 1.0f;

  explicit ZarnTraceHelper(const engine::Ref<ZarnSDK>& p_sdk);
  ~ZarnTraceHelper() override;
  ZarnTraceHelper(const ZarnTraceHelper&) = delete;
  ZarnTraceHelper& operator=(const ZarnTraceHelper&) = delete;

  std::string GetTraceName() override { return TRACE_NAME; }
  // Queues the event under its mapped name and starts sending.
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;

  // Sets or replaces a resident parameter (a new key goes last).
  void SetResidentParam(const std::string& p_key, const std::string& p_value);
  // Copies the runtime's location into the resident parameters.
  void UpdateLocaltionInfo();
  // "mobile" on carrier data, else "wifi".
  static std::string GetNetmark();
  static int GetPlatform() { return 1; }

  // The request address: p_base, "?event=", the name, "&ts=", the time, then "&key=value" for every
  // event parameter in the caller's order and every resident parameter in its order; every key
  // and value percent-encoded (RFC 3986 unreserved characters kept). Written into p_builder,
  // whose storage is reused.
  static void BuildReportUrl(std::string& p_builder, std::string_view p_base, std::string_view p_event, int64_t p_ts,
                             const TraceParams* p_params, const StringMap& p_resident);
  // Appends the percent-encoded text.
  static void AppendEscaped(std::string& p_out, std::string_view p_text);

  bool reportable() const { return reportable_; }
  bool sending() const { return sending_; }
  // Events waiting, without the one in flight.
  size_t queue_count() const { return queue_.size(); }
  const StringMap& resident() const { return resident_; }

 private:
  // Starts the send routine on the SDK component unless one is running.
  void StartSend();
  static engine::Routine SendLoop(std::shared_ptr<ZarnTraceHelper> self);
  // The address for the log line, without the account id's value.
  std::string LogAddress() const;

  bool reportable_ = false;
  std::string report_url_;
  std::deque<TraceData> queue_;
  bool sending_ = false;
  // The event being sent; put back at the head of the queue when the routine is stopped before
  // it ends (its SDK object destroyed).
  std::optional<TraceData> in_flight_;
  std::string url_builder_;
  StringMap resident_;
};

}  // namespace com::zarn::sdk
