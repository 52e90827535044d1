/*
 * Plays the attribution SDK from scripts and keeps what it was given for inspection. Each
 * operation takes its next script, records the call and only then throws if told to, so a failed
 * call still shows in the log. Events and revenue records are kept only after a start. Callbacks
 * are posted for a later frame and look the instance up again when they run.
 */
#include "platform/services/attribution.h"

#include <fmt/format.h>

namespace services {

const char* EnumName(AttributionLogLevel v) {
  switch (v) {
    case AttributionLogLevel::Verbose: return "Verbose";
    case AttributionLogLevel::Debug: return "Debug";
    case AttributionLogLevel::Info: return "Info";
    case AttributionLogLevel::Warn: return "Warn";
    case AttributionLogLevel::Error: return "Error";
    case AttributionLogLevel::Assert: return "Assert";
    case AttributionLogLevel::Suppress: return "Suppress";
  }
  return "?";
}

const char* EnumName(AttributionEnvironment v) { return v == AttributionEnvironment::Production ? "Production" : "Sandbox"; }

AttributionComponent::AttributionComponent() : settings(Attribution::Get().ComponentDefaults()) {}

Attribution& Attribution::Get() {
  static Attribution instance;
  return instance;
}

void Attribution::Reset() {
  auto& a = Get();
  // The count is carried over because the new object would begin at 0 again. A callback posted in
  // generation 0 then finds 1 and does nothing.
  const uint64_t next = a.generation_ + 1;
  a = Attribution();
  a.generation_ = next;
}

void Attribution::start(const AttributionConfig& config) {
  ServiceScript s = scripts_.Next(Op::Start);
  // The log tells only whether a token was given, not which one.
  calls_.push_back(fmt::format("start({}, {})", config.appToken.empty() ? "<empty>" : "<set>", EnumName(config.environment)));
  s.ThrowIfScripted();
  // The first configuration stays in force. A start that threw above never set started_, so a
  // later one can still succeed.
  if (started_) {
    calls_.back() += " ignored";
    return;
  }
  started_ = true;
  config_ = config;
  // A launch setting that was never made counts as true.
  if (s.kind == ServiceScript::Kind::Answer && s.text && config.deferredDeeplink && config.launchDeferredDeeplink.value_or(true)) {
    const uint64_t gen = generation_;
    PostAfter(s.delay_frames, [gen, url = *s.text] {
      auto& a = Get();
      if (a.generation_ != gen || !a.config_ || !a.config_->deferredDeeplink) return;
      // The callback runs from a copy, since it may call Reset and so destroy the one in config_.
      auto fn = a.config_->deferredDeeplink;
      fn(url);
    });
  }
}

void Attribution::trackEvent(const AttributionEvent& event) {
  ServiceScript s = scripts_.Next(Op::TrackEvent);
  calls_.push_back(fmt::format("trackEvent({})", event.eventToken));
  s.ThrowIfScripted();
  if (!started_) {
    calls_.back() += " ignored";
    return;
  }
  events_.push_back(event);
  // The event is already stored, so a scripted Failure only withholds the callback. config_ has a
  // value here because start sets it together with started_.
  if (s.kind != ServiceScript::Kind::Answer || !config_->eventSuccess) return;
  const uint64_t gen = generation_;
  PostAfter(s.delay_frames, [gen, token = event.eventToken] {
    auto& a = Get();
    if (a.generation_ != gen || !a.config_ || !a.config_->eventSuccess) return;
    auto fn = a.config_->eventSuccess;
    fn(AttributionEventSuccess{a.adid_, token});
  });
}

void Attribution::trackAdRevenue(const AttributionAdRevenue& record) {
  ServiceScript s = scripts_.Next(Op::TrackAdRevenue);
  calls_.push_back(fmt::format("trackAdRevenue({})", record.source));
  s.ThrowIfScripted();
  if (!started_) {
    calls_.back() += " ignored";
    return;
  }
  ad_revenues_.push_back(record);
}

std::string Attribution::getAdid() {
  ServiceScript s = scripts_.Next(Op::GetAdid);
  calls_.push_back("getAdid()");
  s.ThrowIfScripted();
  // A scripted id is remembered even before the start, although that call still returns "".
  if (s.kind == ServiceScript::Kind::Answer && s.text) adid_ = *s.text;
  return started_ ? adid_ : "";
}

}  // namespace services
