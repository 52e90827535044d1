/*
 * Turns traced events into GET requests and sends them one by one. LogEvent puts an event under
 * its mapped name into the queue and starts the SendLoop routine if none runs; the routine takes
 * the head, builds its address from the event and the resident parameters, and tries until it
 * succeeds or gives up. The queue, the in-flight slot and the sending mark are shared between the
 * two, and SendingScope restores them when the routine ends. An empty report address switches off
 * queueing and the resident parameters alike.
 */
#include "sdk/trace/zarn_trace_helper.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <exception>

#include "base/bool_text.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/web_server.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {
namespace {

using Result = engine::WebRequest::Result;


// Marks the helper as sending; when the routine ends, also when it is stopped with its owner,
// clears the mark and puts an unfinished event back at the head of the queue.
class SendingScope {
 public:
  SendingScope(bool& sending, std::optional<TraceData>& in_flight, std::deque<TraceData>& queue)
      : sending_(sending), in_flight_(in_flight), queue_(queue) {
    sending_ = true;
  }
  ~SendingScope() {
    sending_ = false;
    if (in_flight_) {
      // The event was taken from the front, so it returns there: with "a" in flight and "b"
      // waiting, the queue becomes a, b again.
      queue_.push_front(std::move(*in_flight_));
      in_flight_.reset();
    }
  }
  SendingScope(const SendingScope&) = delete;
  SendingScope& operator=(const SendingScope&) = delete;

 private:
  bool& sending_;
  std::optional<TraceData>& in_flight_;
  std::deque<TraceData>& queue_;
};

void AppendPair(std::string& out, std::string_view key, std::string_view value) {
  out += '&';
  ZarnTraceHelper::AppendEscaped(out, key);
  out += '=';
  ZarnTraceHelper::AppendEscaped(out, value);
}

}  // namespace

ZarnTraceHelper::ZarnTraceHelper(const engine::Ref<ZarnSDK>& p_sdk) {
  // Without a live SDK object the static configuration is used instead.
  auto cfg = p_sdk.alive() ? p_sdk->GetConfig() : ZarnSDK::Config();
  report_url_ = cfg->TracerReportUrl;
  reportable_ = !report_url_.empty();
  // Stopping here leaves the resident parameters empty; the methods that would fill them or queue
  // events check the same flag.
  if (!reportable_) return;
  auto runtime = ZarnSDK::Runtime();
  resident_.Set("language", runtime->language);
  resident_.Set("app_id", cfg->AppId);
  resident_.Set("device_id", runtime->device_id);
  resident_.Set("machine_code", runtime->device_id);
  resident_.Set("platform", std::to_string(GetPlatform()));
  resident_.Set("brand", engine::SystemInfo::deviceModel());
  // Either branch writes country_code, before udid. A location that arrives later replaces that
  // value in place and adds ip, country, province and city at the end.
  if (runtime->location())
    UpdateLocaltionInfo();
  else
    resident_.Set("country_code", runtime->region_code);
  resident_.Set("udid", runtime->device_id);
}

ZarnTraceHelper::~ZarnTraceHelper() = default;

void ZarnTraceHelper::SetResidentParam(const std::string& p_key, const std::string& p_value) {
  if (!reportable_) return;
  resident_.Set(p_key, p_value);
}

void ZarnTraceHelper::UpdateLocaltionInfo() {
  if (!reportable_) return;
  auto location = ZarnSDK::Runtime()->location();
  if (!location) return;
  resident_.Set("ip", location->ip);
  resident_.Set("country_code", location->country_code);
  resident_.Set("country", location->country);
  resident_.Set("province", location->state);
  resident_.Set("city", location->city);
}

std::string ZarnTraceHelper::GetNetmark() {
  return engine::Application::internetReachability() == engine::NetworkReachability::ReachableViaCarrierDataNetwork ? "mobile" : "wifi";
}

void ZarnTraceHelper::LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) {
  if (!reportable_) return;
  TraceBase::LogEvent(p_event_type, p_params);
  // The event in flight has already left the queue, so 100 can wait besides it. When full, the new
  // event is dropped and the older ones stay.
  if (queue_.size() >= QUEUE_MAX) {
    engine::Log::Warning(
        fmt::format("{0}.Zarn.Report warning: Queue is full, count = {1}, sending = {2}", TAG, queue_.size(), base::BoolText(sending_)));
  } else {
    // The name is mapped now, so a later change of the map does not touch it. The parameters are
    // shared with the caller and read when the address is built; changing them before that changes
    // what is sent.
    queue_.push_back(TraceData{GetValue(p_event_type), p_params, -1.0f, std::string()});
  }
  // Called even when the event was dropped, because a full queue may be left over from a routine
  // that was stopped with its SDK object.
  StartSend();
}

void ZarnTraceHelper::StartSend() {
  // A second routine would overwrite the in-flight event and the address buffer of the first.
  if (sending_ || queue_.empty()) return;
  auto sdk = ZarnSDK::Instance();
  if (!sdk.alive()) return;  // the events wait for the next one
  sdk->StartRoutine(SendLoop(shared_from_this()));
}

// ---- the address ----

void ZarnTraceHelper::AppendEscaped(std::string& p_out, std::string_view p_text) { engine::AppendEscapedData(p_out, p_text); }

void ZarnTraceHelper::BuildReportUrl(std::string& p_builder, std::string_view p_base, std::string_view p_event, int64_t p_ts,
                                     const TraceParams* p_params, const StringMap& p_resident) {
  p_builder.clear();
  p_builder.append(p_base);
  p_builder += "?event=";
  AppendEscaped(p_builder, p_event);
  p_builder += "&ts=";
  char ts[24];
  // to_chars writes no terminator, so the append ends at the returned pointer. 24 characters hold
  // any 64-bit integer, which needs at most 20.
  p_builder.append(ts, std::to_chars(ts, ts + sizeof ts, p_ts).ptr);
  // One buffer serves all values: AppendPair copies each text out before the next value overwrites
  // it.
  std::array<char, 32> scratch;
  if (p_params)
    for (const auto& [key, value] : *p_params) AppendPair(p_builder, key, value.Text(scratch));
  for (const auto& [key, value] : p_resident) AppendPair(p_builder, key, value);
}

// Copies the address piece by piece and skips what follows each "&account_id=":
// "&account_id=abc&x=1" becomes "&account_id=&x=1". A "&" inside a value is encoded as %26, so the
// next plain one ends the value. The search repeats because an event parameter may use the same
// key.
std::string ZarnTraceHelper::LogAddress() const {
  static constexpr std::string_view kKey = "&account_id=";
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t at = url_builder_.find(kKey, pos);
    if (at == std::string::npos) break;
    at += kKey.size();
    out.append(url_builder_, pos, at - pos);
    size_t end = url_builder_.find('&', at);
    pos = end == std::string::npos ? url_builder_.size() : end;
  }
  out.append(url_builder_, pos, std::string::npos);
  return out;
}

// ---- sending ----

engine::Routine ZarnTraceHelper::SendLoop(std::shared_ptr<ZarnTraceHelper> self) {
  // The scope refers to members of the helper. The self parameter keeps the helper alive and is
  // destroyed after the routine's locals, so these references hold in the scope's destructor.
  SendingScope scope(self->sending_, self->in_flight_, self->queue_);
  while (!self->queue_.empty()) {
    self->resident_.Set("network", GetNetmark());
    auto tracer = ZarnSDK::Tracer();
    const std::string open = tracer ? tracer->OpenId() : std::string();
    // Setting one key does not remove the other: after a login, a distinct_id from an earlier
    // event is still sent next to account_id.
    if (open == ZarnSDK::Runtime()->device_id)
      self->resident_.Set("distinct_id", open);
    else
      self->resident_.Set("account_id", open);

    self->in_flight_ = std::move(self->queue_.front());
    self->queue_.pop_front();
    const TraceData& data = *self->in_flight_;
    // Built once per event, so repeated attempts carry the same ts and network values.
    BuildReportUrl(self->url_builder_, self->report_url_, data.event_type, ZarnSDK::Time()->ServerSeconds(), data.event_params.get(),
                   self->resident_);
    int timeout = ZarnSDK::Config()->Timeout;
    if (timeout <= 0) timeout = WebServer::DEFAULT_TIMEOUT;

    int attempts = 0;
    for (;;) {
      // Checked before each attempt, so losing the network between two tries leads back to
      // waiting.
      while (!ZarnSDK::HasNetwork()) {
        if (ZarnSDK::IsVerboseLog()) engine::Log::Info(std::string(TAG) + ".Zarn.Report invalid network.");
        co_await engine::WaitSeconds{NETWORK_WAIT_SECONDS};
      }
      WebAttempt attempt;
      attempt.verb = HttpVerb::GET;
      attempt.url = self->url_builder_;
      attempt.timeout = timeout;
      std::shared_ptr<WebExchange> exchange = WebTransport::SendAttempt(attempt);
      ++attempts;
      if (ZarnSDK::IsVerboseLog()) engine::Log::Info(fmt::format("{0}.Zarn.Report:{1}", TAG, self->LogAddress()));
      // While the routine is suspended here, LogEvent may add to the queue; the outer loop picks
      // those events up later.
      co_await ExchangeDone(exchange);

      const Result result = exchange->result();
      if (result == Result::Success) {
        if (ZarnSDK::IsVerboseLog()) engine::Log::Info(fmt::format("{0}.Zarn.Report done:{1}", TAG, data.event_type));
        break;
      }
      if (result == Result::ProtocolError) {
        engine::Log::Info(fmt::format("{0}.Zarn.Report http error: {1}", TAG, exchange->error()));
        break;
      }
      engine::Log::Warning(fmt::format("{0}.Zarn.Report network error: {1}", TAG, exchange->error()));
      // After the third failure the event is given up and the next one gets its turn.
      if (attempts >= TRY_SEND_MAX) break;
    }
    // Must happen before the scope ends, or a finished event would go back into the queue and be
    // sent twice.
    self->in_flight_.reset();
  }
}

}  // namespace com::zarn::sdk
