/*
 * Passes each paid ad impression reported by the SDK's ad service to its tracer as one event.
 * TraceRevenue installs the handler, which calls Trace for each report; both look their service up
 * when called and log an error if it is absent.
 */
#include "sdk/ads/ad_sample.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {

bool AdSample::TraceRevenue() {
  auto ad = ZarnSDK::Ad();
  if (!ad) {
    engine::Log::Error(fmt::format("{0}.TraceRevenue: no ad service.", TAG));
    return false;
  }
  // The handler drops Trace's result: without a tracer the impression is logged as an error and
  // not kept for later.
  ad->OnPaided += [](const std::shared_ptr<AdPaidInfo>& p_info) {
    if (p_info) Trace(*p_info);
  };
  return true;
}

bool AdSample::Trace(const AdPaidInfo& p_info) {
  auto tracer = ZarnSDK::Tracer();
  if (!tracer) {
    engine::Log::Error(fmt::format("{0}.Trace: no tracing.", TAG));
    return false;
  }
  tracer->LogEvent(EVENT, std::make_shared<TraceParams>(TraceParams{{"amount", p_info.amount},
                                                                    {"currency", p_info.currency},
                                                                    {"network", p_info.network_name},
                                                                    {"unit", p_info.ad_identifier},
                                                                    {"placement", p_info.placement}}));
  return true;
}

}  // namespace com::zarn::sdk
