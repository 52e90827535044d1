/*
 * Turns the game's configuration into a running attribution SDK, then feeds it events, purchases
 * and ad revenue. The constructor adds the component, fills the start configuration from it and
 * starts the SDK last; OnSdkInited later hooks the helper to the ad service. Callbacks handed out
 * pass through Weakly and share life_, so they turn into no-ops once the helper is gone. Events
 * and purchases are gated by reportable_, ad revenue by its source.
 */
#include "sdk/bridges/adjust_helper.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "engine/log.h"
#include "platform/android/android_java.h"
#include "platform/services/attribution.h"
#include "sdk/ads/advert_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {

using services::Attribution;
using services::AttributionComponent;
using services::AttributionConfig;
using services::AttributionEnvironment;
using services::AttributionLogLevel;

namespace {

// A callback that runs the member while the helper lives.
template <class... A>
auto Weakly(const std::shared_ptr<AdjustHelper*>& life, void (AdjustHelper::*method)(A...)) {
  // The lambda keeps only a weak pointer and the method, so a callback stored elsewhere does not
  // extend the helper's life. After life_ dies with the helper, lock() gives null and the call
  // does nothing.
  std::weak_ptr<AdjustHelper*> weak = life;
  return [weak, method](A... args) {
    if (auto p = weak.lock()) ((**p).*method)(std::forward<A>(args)...);
  };
}

}  // namespace

AdjustHelper::AdjustHelper(const engine::Ref<ZarnSDK>& p_sdk) {
  if (!p_sdk.alive()) throw std::runtime_error("AdjustHelper: no SDK object");
  const ZarnConfig::AdjustConfig cfg = p_sdk->GetConfig()->AdjustAndroid;
  // Added before the configuration is built, because the log level, background and buffering
  // choices below are read from its settings.
  auto component = p_sdk->gameObject()->AddComponent<AttributionComponent>();
  component->appToken = cfg.AppToken;
  reportable_ = !cfg.AppToken.empty();
  // Returning here also skips the deep-link block, so launch_deeplink_ stays unset even when a
  // deep link is configured.
  if (!reportable_) {
    component->set_enabled(false);
    return;
  }
  component->environment = AttributionEnvironment::Production;
  const auto& settings = component->settings;
  // The last argument is true only for the Suppress level; Warn, for instance, passes false.
  AttributionConfig config(cfg.AppToken, AttributionEnvironment::Production, settings.logLevel == AttributionLogLevel::Suppress);
  if (cfg.HasAppSecret()) config.setAppSecret(cfg.SecretId, cfg.Info1, cfg.Info2, cfg.Info3, cfg.Info4);
  config.setLogLevel(settings.logLevel);
  config.setSendInBackground(settings.sendInBackground);
  config.setEventBufferingEnabled(settings.eventBuffering);
  config.setLaunchDeferredDeeplink(settings.launchDeferredDeeplink);
  config.setEventSuccessDelegate(Weakly(life_, &AdjustHelper::OnEventSuccessHandler), CALLBACK_RECEIVER);
  // Only whether the setting is empty matters here; its text is not passed on. The launch link
  // itself comes from the plug-in.
  if (!cfg.DeepLink.empty()) {
    config.setDeferredDeeplinkDelegate(Weakly(life_, &AdjustHelper::OnDeferredDeeplinkHandler), CALLBACK_RECEIVER);
    // The class handle is released when the call throws, and the exception leaves the constructor.
    engine::android::AndroidJavaClass helper(CLIENT_HELPER_CLASS);
    launch_deeplink_ = helper.CallStatic<std::string>("GetDeepLink");
  }
  // Last on purpose of order: a throw from GetDeepLink above leaves the SDK unstarted.
  Attribution::Get().start(config);
}

void AdjustHelper::OnEventSuccessHandler(const services::AttributionEventSuccess& p_success) {
  if (ZarnSDK::IsVerboseLog()) engine::Log::Info(fmt::format("{0}.AdjustHelper.OnEventSuccessHandler:{1}", TAG, p_success.adid));
}

void AdjustHelper::OnDeferredDeeplinkHandler(const std::string& p_url) {
  engine::Log::Info(fmt::format("{0}.Adjust Deferred deeplink reported!", TAG));
  if (p_url.empty()) {
    engine::Log::Warning(fmt::format("{0}.Adjust Deeplink URL is null!", TAG));
    return;
  }
  engine::Log::Info(fmt::format("{0}.Adjust Deeplink URL: {1}", TAG, p_url));
  OnDeferredDeeplinkEvent.Invoke(p_url);
}

void AdjustHelper::OnSdkInited() {
  engine::Log::Info(fmt::format("{0}.AdjustHelper.OnSdkInited:{1}, net = {2}", TAG, Attribution::Get().getAdid(),
                                base::BoolText(ZarnSDK::HasNetwork())));
  // Ad() is dereferenced, hence the check first.
  if (ZarnSDK::IsAdValid()) ZarnSDK::Ad()->OnPaided += Weakly(life_, &AdjustHelper::OnAdPaidedHandler);
}

void AdjustHelper::LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) {
  if (!reportable_) return;
  TraceBase::LogEvent(p_event_type, p_params);
  // An event name missing from the map gives an empty token, and the event is still sent.
  services::AttributionEvent ev(GetValue(p_event_type));
  if (p_params)
    for (const auto& [key, value] : *p_params) ev.addCallbackParameter(key, value.ToString());
  auto tracer = ZarnSDK::Tracer();
  ev.addCallbackParameter("openid", tracer ? tracer->OpenId() : "");
  Attribution::Get().trackEvent(ev);
}

void AdjustHelper::LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                                    const TraceParamsPtr& p_params) {
  if (!reportable_) return;
  if (ZarnSDK::IsVerboseLog())
    engine::Log::Info(fmt::format("{0}.Adjust.LogPurchase:{1}, {2}, {3}", TAG, p_event_type, p_amount, p_currency));
  services::AttributionEvent ev(GetValue(p_event_type));
  // Widened through the float's shortest decimal text: 0.99f goes out as 0.99.
  const TraceValue amount(p_amount);
  // A plain cast of 0.99f to double would give about 0.9900000095.
  ev.setRevenue(std::get<double>(amount.value()), p_currency);
  auto tracer = ZarnSDK::Tracer();
  // Added ahead of the caller's parameters, the reverse of LogEvent.
  ev.addCallbackParameter("openid", tracer ? tracer->OpenId() : "");
  if (p_params)
    for (const auto& [key, value] : *p_params) ev.addCallbackParameter(key, value.ToString());
  Attribution::Get().trackEvent(ev);
}

void AdjustHelper::OnAdPaidedHandler(const std::shared_ptr<AdPaidInfo>& p_info) {
  if (!p_info) return;
  const std::string source = p_info->sdk_type == AdSdkType::ApplivinMax ? MAX_SOURCE : "";
  if (ZarnSDK::IsVerboseLog()) engine::Log::Info(fmt::format("{0}.Adjust.OnAdPaidedHandler:{1}, {2}", TAG, source, p_info->ToString()));
  // Tested after the log line, so verbose logs also show the reports that are not forwarded.
  if (source.empty()) return;
  services::AttributionAdRevenue record(source);
  record.setRevenue(p_info->amount, p_info->currency);
  record.setAdRevenueNetwork(p_info->network_name);
  record.setAdRevenueUnit(p_info->ad_identifier);
  record.setAdRevenuePlacement(p_info->placement);
  Attribution::Get().trackAdRevenue(record);
}

}  // namespace com::zarn::sdk
