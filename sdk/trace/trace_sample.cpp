/*
 * Applies the sample's map to the SDK's tracer, makes sure an open id is set, then logs two plain
 * events and one purchase, each with a single parameter.
 */
#include "sdk/trace/trace_sample.h"

#include <fmt/format.h>

#include <memory>

#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {

bool TraceSample::Run(int p_level) {
  auto tracer = ZarnSDK::Tracer();
  if (!tracer) {
    engine::Log::Error(fmt::format("{0}.Run: no tracing.", TAG));
    return false;
  }
  tracer->SetConfig(EVENT_MAP);
  // An id that is already set stays; the device id fills in when there is none, before the first
  // event is logged.
  if (tracer->OpenId().empty()) tracer->SetDeviceToOpenId();
  tracer->LogEvent("game_start", std::make_shared<TraceParams>(TraceParams{{"version", engine::Application::version()}}));
  tracer->LogEvent("level_up", std::make_shared<TraceParams>(TraceParams{{"level", p_level}}));
  tracer->LogPurchaseEvent("purchase", 0.99f, "USD", std::make_shared<TraceParams>(TraceParams{{"item", "starter_pack"}}));
  engine::Log::Info(fmt::format("{0}.Run: 3 events", TAG));
  return true;
}

}  // namespace com::zarn::sdk
