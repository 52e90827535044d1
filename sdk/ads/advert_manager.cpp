/*
 * Gives the ad service its common part: two state flags, the events that announce them, and thin
 * senders through which a subclass raises paid and failed reports. It also prints a paid record
 * through its field table and runs delayed actions as routines of the SDK component, so a pending
 * action depends on that component staying alive.
 */
#include "sdk/ads/advert_manager.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "sdk/core/serialize_internal.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

const char* EnumName(AdSdkType t) {
  switch (t) {
    case AdSdkType::ApplivinMax:
      return "ApplivinMax";
  }
  return "";
}

const FieldTable<AdPaidInfo>& AdPaidInfo::Fields() {
  static const FieldTable<AdPaidInfo> t = [] {
    FieldTable<AdPaidInfo> f("AdPaidInfo");
    // The record is only ever printed; the field tables map no floating-point members.
    f.Field("sdk_type", &AdPaidInfo::sdk_type)
        .Computed("amount", [](const AdPaidInfo& r) { return r.amount; })
        .Field("currency", &AdPaidInfo::currency)
        .Field("network_name", &AdPaidInfo::network_name)
        .Field("ad_identifier", &AdPaidInfo::ad_identifier)
        .Field("placement", &AdPaidInfo::placement);
    return f;
  }();
  return t;
}

std::string AdPaidInfo::ToString() const { return Fields().DebugText(*this); }

namespace {

// Both parameters are taken by value so they live in the coroutine frame; a reference to the
// caller's variables would dangle once Invoke returns.
engine::Routine DelayCall(std::function<void()> p_action, float p_time) {
  co_await engine::WaitSeconds{p_time};
  if (p_action) p_action();
}

}  // namespace

void AdvertManager::Invoke(std::function<void()> p_action, float p_time) {
  auto sdk = ZarnSDK::Instance();
  if (!sdk.alive()) return;
  sdk->StartRoutine(DelayCall(std::move(p_action), p_time));
}

void AdvertManager::SetObstructed(bool p_bool) {
  // Repeats are dropped, so true, true, false raises two events, and the flag already holds the
  // new value when handlers run.
  if (p_bool == obstructed_) return;
  obstructed_ = p_bool;
  engine::Log::Info(fmt::format("{0}.SetObstructed:{1}", TAG, base::BoolText(p_bool)));
  OnObstructed.Invoke(p_bool);
}

void AdvertManager::SendPaid(const std::shared_ptr<AdPaidInfo>& p_info) { OnPaided.Invoke(p_info); }

void AdvertManager::SendFailed(const std::string& ad_uid, int error_code, const std::string& message) {
  OnFailed.Invoke(ad_uid, error_code, message);
}

std::shared_ptr<ZarnConfig> AdvertManager::GetConfig() { return ZarnSDK::Config(); }

void AdvertManager::SetInited() {
  // Set first, so handlers of OnInited already see IsInited() as true.
  inited_ = true;
  OnInited.Invoke();
}

}  // namespace com::zarn::sdk
