#pragma once
// The attribution backend "adjust": starts the attribution SDK with the configured app token,
// forwards mapped events and purchases with the player's open id, forwards ad revenue from the
// ad service, and, as the SDK's deep-link holder, keeps the launch deep link and reports
// deferred ones.
//
// Without an app token the SDK's component is disabled and the SDK never starts: events and
// purchases are dropped, ad revenue still goes to the (unstarted) SDK.
#include <memory>
#include <optional>
#include <string>

#include "engine/delegate.h"
#include "engine/object.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/trace/trace_base.h"

namespace services {
struct AttributionEventSuccess;
}

namespace com::zarn::sdk {

class AdPaidInfo;

class AdjustHelper : public TraceBase, public IDeeplinkHolder, public HoldOnInitAttribute {
 public:
  static constexpr const char* TRACE_NAME = "adjust";
  // The receiver name the attribution SDK's callbacks are registered with.
  static constexpr const char* CALLBACK_RECEIVER = "Adjust";
  static constexpr const char* CLIENT_HELPER_CLASS = "com.zarn.common.ClientHelper";
  static constexpr const char* MAX_SOURCE = "applovin_max_sdk";

  // Throws when the plug-in's deep-link call throws (the plug-in class handle is released first).
  explicit AdjustHelper(const engine::Ref<ZarnSDK>& p_sdk);
  AdjustHelper(const AdjustHelper&) = delete;
  AdjustHelper& operator=(const AdjustHelper&) = delete;

  std::string GetTraceName() override { return TRACE_NAME; }
  // Logs the device id and the network, and takes the ad service's revenue reports.
  void OnSdkInited() override;
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;
  void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                        const TraceParamsPtr& p_params) override;

  void add_OnDeferredDeeplinkEvent(DeeplinkHandler p_handler) override { OnDeferredDeeplinkEvent.Add(std::move(p_handler)); }
  void remove_OnDeferredDeeplinkEvent(const DeeplinkHandler& p_handler) override { OnDeferredDeeplinkEvent.Remove(p_handler); }
  // The launch deep link; "" when none is configured (or the plug-in gave none).
  std::string GetLaunchDeeplink() override { return launch_deeplink_.value_or(""); }

  bool reportable() const { return reportable_; }
  // Null when no deep link is configured.
  const std::optional<std::string>& launch_deeplink() const { return launch_deeplink_; }

  // The attribution SDK's callbacks.
  void OnEventSuccessHandler(const services::AttributionEventSuccess& p_success);
  void OnDeferredDeeplinkHandler(const std::string& p_url);
  void OnAdPaidedHandler(const std::shared_ptr<AdPaidInfo>& p_info);

 private:
  engine::Event<void(const std::string&)> OnDeferredDeeplinkEvent;
  bool reportable_ = false;
  std::optional<std::string> launch_deeplink_;
  // Held weakly by every callback handed out, so none outlives this object.
  std::shared_ptr<AdjustHelper*> life_ = std::make_shared<AdjustHelper*>(this);
};

}  // namespace com::zarn::sdk
