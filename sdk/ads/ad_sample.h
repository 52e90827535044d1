#pragma once
// The sample game logic's ad tracing: every paid impression of the SDK's ad service goes to the
// tracing backends as "ad_revenue" (amount, currency, network, unit, placement), a row of
// `TraceSample::EVENT_MAP`.
//
//   AdSample::TraceRevenue();   // once, after the SDK's modules are built
#include <memory>

#include "sdk/ads/advert_manager.h"

namespace com::zarn::sdk {

class AdSample {
 public:
  static constexpr const char* TAG = "AdSample";
  static constexpr const char* EVENT = "ad_revenue";

  // Subscribes to the ad service's paid impressions; false (with an error line) without an ad
  // service.
  static bool TraceRevenue();
  // Traces one paid impression; false (with an error line) without tracing.
  static bool Trace(const AdPaidInfo& p_info);
};

}  // namespace com::zarn::sdk
