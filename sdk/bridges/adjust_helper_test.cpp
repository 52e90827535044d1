// The attribution backend against the attribution stand-in: what the constructor starts for each
// configuration, events and purchases with the open id, deep links and ad revenue.
#include "sdk/bridges/adjust_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services/attribution.h"
#include "sdk/ads/advert_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/testing/bridges_test_support.h"
#include "sdk/trace/trace_interface.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;
using services::Attribution;
using services::AttributionComponent;
using services::AttributionLogLevel;
using ::testing::ElementsAre;
using ::testing::Pair;

using Params = std::vector<std::pair<std::string, std::string>>;

// Builds configurations and a ready helper for the tests. Those that loop over cases call TearDown
// and SetUp themselves at the top of each pass, which keeps the pairs balanced: the framework's
// own SetUp is undone by the first pass, and its final TearDown closes the last one.
class AdjustHelperTest : public test_support::BridgeTest {
 protected:
  static std::shared_ptr<ZarnConfig> Cfg(const std::string& token, bool secret, const std::string& deeplink) {
    auto cfg = TestConfig();
    cfg->AdjustAndroid.AppToken = token;
    cfg->AdjustAndroid.DeepLink = deeplink;
    // With secret false, the five fields stay as TestConfig made them. The values differ from one
    // another, so a swapped argument in setAppSecret can show up in the checks on secretId and
    // info4.
    if (secret) {
      cfg->AdjustAndroid.SecretId = 3;
      cfg->AdjustAndroid.Info1 = 11;
      cfg->AdjustAndroid.Info2 = 22;
      cfg->AdjustAndroid.Info3 = 33;
      cfg->AdjustAndroid.Info4 = 44;
    }
    return cfg;
  }
  std::shared_ptr<AdjustHelper> Started(bool verbose = false) {
    auto cfg = Cfg("apptoken1", false, "");
    cfg->VerboseLog = verbose;
    // The helper exists only after Init, so the event map and the open id are set afterwards. That
    // is early enough, since LogEvent and LogPurchaseEvent look both up at each call.
    Init(cfg);
    auto adjust = Module<AdjustHelper>();
    EXPECT_TRUE(adjust);
    auto map = std::make_shared<StringMap>();
    map->Set("buy", "tok_buy");
    map->Set("level", "tok_level");
    adjust->SetTraceInfo(map);
    ZarnSDK::Tracer()->SetOpenId("open-77");
    return adjust;
  }
};

// Runs the constructor through its branches: no token, no secret, a secret with one field at 0,
// everything set, and a plug-in call that throws. Each row states what must be left behind on the
// component, in the SDK and in the helper.
TEST_F(AdjustHelperTest, TheConfigurationDecidesComponentSecretReceiversAndStart) {
  struct Row {
    const char* name;
    std::string token;
    bool secret;
    int64_t info3;  // 0 leaves the secret incomplete
    std::string deeplink;
    bool link_throws;
    // expected
    bool module;
    // Stays true in the row that throws, because only the branch without a token disables the
    // component.
    bool enabled;
    bool started;
    bool secret_set;
    std::string deferred_receiver;
    std::optional<std::string> launch;
  };
  const std::vector<Row> rows = {
      {"no token", "", true, 33, "on", false, true, false, false, false, "", std::nullopt},
      {"token only", "apptoken1", false, 33, "", false, true, true, true, false, "", std::nullopt},
      {"incomplete secret", "apptoken1", true, 0, "", false, true, true, true, false, "", std::nullopt},
      {"secret and deep link", "apptoken1", true, 33, "on", false, true, true, true, true, "Adjust", "ovix://open?level=3"},
      {"deep link throws", "apptoken1", true, 33, "on", true, false, true, false, false, "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // The link is offered in all rows, so a null launch value shows that the helper did not ask
    // for it or did not get it.
    plugin->clientHelper->SetDeepLink("ovix://open?level=3");
    if (row.link_throws)
      engine::android::JavaRegistry::Get().ScriptThrow(AdjustHelper::CLIENT_HELPER_CLASS, "GetDeepLink", "java.lang.IllegalStateException",
                                                       "no intent");
    auto cfg = Cfg(row.token, row.secret, row.deeplink);
    // Replaces the value from Cfg: 33 keeps a full secret usable, 0 makes it incomplete. The token
    // only row also gets 33 and must still start without a secret, as its other fields were not
    // filled.
    cfg->AdjustAndroid.Info3 = row.info3;
    Init(cfg, true);
    auto adjust = Module<AdjustHelper>();
    EXPECT_EQ(static_cast<bool>(adjust), row.module);
    // A constructor that throws does not escape Init; it shows up as this warning and a missing
    // module.
    EXPECT_EQ(log().Contains(LogLevel::Warning, "ZarnSDK.Module create failed:AdjustHelper, "), !row.module);
    // Holds for the throwing row too: unwinding the constructor releases the plug-in class handle.
    EXPECT_EQ(engine::android::JavaRegistry::Get().LiveHandles(), 0);
    // The component stays on the SDK object, also when the constructor threw after adding it.
    auto component = sdk->gameObject()->GetComponent<AttributionComponent>();
    ASSERT_TRUE(component);
    EXPECT_EQ(component->appToken, row.token);
    EXPECT_EQ(component->enabled(), row.enabled);
    auto& a = Attribution::Get();
    EXPECT_EQ(a.started(), row.module && row.started);
    if (adjust) {
      EXPECT_EQ(adjust->reportable(), !row.token.empty());
      EXPECT_EQ(adjust->launch_deeplink(), row.launch);
      EXPECT_EQ(adjust->GetLaunchDeeplink(), row.launch.value_or(""));
      EXPECT_EQ(ZarnSDK::DeepLinker(), adjust);
    }
    // Rows that never start have no start configuration to compare, so the checks below would have
    // nothing to dereference.
    if (!a.started()) continue;
    const auto& started = *a.config();
    EXPECT_EQ(started.appToken, row.token);
    EXPECT_EQ(started.environment, services::AttributionEnvironment::Production);
    EXPECT_EQ(component->environment, services::AttributionEnvironment::Production);
    EXPECT_EQ(started.appSecret.has_value(), row.secret_set);
    if (started.appSecret) {
      EXPECT_EQ(started.appSecret->secretId, 3);
      EXPECT_EQ(started.appSecret->info4, 44);
    }
    EXPECT_EQ(started.eventSuccessReceiver, "Adjust");
    EXPECT_EQ(started.deferredDeeplinkReceiver, row.deferred_receiver);
    // The delegate and its receiver name are set in one call, so they are present or absent
    // together.
    EXPECT_EQ(static_cast<bool>(started.deferredDeeplink), !row.deferred_receiver.empty());
  }
}

// Suppress and Warn cover both outcomes of the comparison that feeds the suppress flag.
TEST_F(AdjustHelperTest, TheComponentsSettingsGoIntoTheStartConfiguration) {
  for (auto level : {AttributionLogLevel::Suppress, AttributionLogLevel::Warn}) {
    TearDown();
    SetUp();
    // Changed before Init, since the helper reads the settings right after adding the component; a
    // later change would not reach the start configuration.
    auto& defaults = Attribution::Get().ComponentDefaults();
    defaults.logLevel = level;
    defaults.sendInBackground = true;
    defaults.eventBuffering = true;
    defaults.launchDeferredDeeplink = false;
    Init(Cfg("apptoken1", false, ""));
    const auto& started = *Attribution::Get().config();
    EXPECT_EQ(started.allowSuppressLogLevel, level == AttributionLogLevel::Suppress);
    EXPECT_EQ(started.logLevel, level);
    EXPECT_EQ(started.sendInBackground, true);
    EXPECT_EQ(started.eventBuffering, true);
    EXPECT_EQ(started.launchDeferredDeeplink, false);
  }
}

TEST_F(AdjustHelperTest, OpenIdGoesAfterTheEventsParametersAndBeforeThePurchases) {
  auto adjust = Started();
  // Three value types show the conversion to text: 4 becomes "4", "mage" is unchanged and true
  // becomes "True".
  auto params = std::make_shared<TraceParams>(TraceParams{{"stage", 4}, {"hero", "mage"}, {"win", true}});
  adjust->LogEvent("level", params);
  adjust->LogPurchaseEvent("buy", 0.99f, "USD", params);
  // Neither a mapping nor parameters: the event still goes out, with an empty token and the open
  // id alone.
  adjust->LogEvent("unmapped", nullptr);
  const auto& events = Attribution::Get().events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].eventToken, "tok_level");
  EXPECT_EQ(events[0].callbackParameters, (Params{{"stage", "4"}, {"hero", "mage"}, {"win", "True"}, {"openid", "open-77"}}));
  EXPECT_FALSE(events[0].revenue);
  EXPECT_EQ(events[1].eventToken, "tok_buy");
  EXPECT_EQ(events[1].callbackParameters, (Params{{"openid", "open-77"}, {"stage", "4"}, {"hero", "mage"}, {"win", "True"}}));
  ASSERT_TRUE(events[1].revenue);
  EXPECT_EQ(events[1].revenue->first, 0.99) << "widened through the float's shortest text";
  EXPECT_EQ(events[1].revenue->second, "USD");
  EXPECT_EQ(events[2].eventToken, "");
  EXPECT_EQ(events[2].callbackParameters, (Params{{"openid", "open-77"}}));
}

TEST_F(AdjustHelperTest, VerboseLinesForEventsPurchasesAndEventSuccess) {
  auto adjust = Started(true);
  adjust->LogEvent("level", nullptr);
  adjust->LogPurchaseEvent("buy", 1.5f, "EUR", nullptr);
  // The event name is followed by its mapped token. The line comes from the base class's LogEvent,
  // which LogPurchaseEvent does not call.
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.adjust.Report:level, tok_level"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.Adjust.LogPurchase:buy, 1.5, EUR"));
  EXPECT_FALSE(log().Contains("ZarnSDK.Trace.adjust.Report:buy")) << "no base line for purchases";
  EXPECT_FALSE(log().Contains("OnEventSuccessHandler")) << "the callback comes a frame later";
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Info, std::string("ZarnSDK.Trace.AdjustHelper.OnEventSuccessHandler:") + Attribution::kDefaultAdid));
}

TEST_F(AdjustHelperTest, WithoutATokenEventsAreDroppedButAdRevenueStillReachesTheSdk) {
  Init(Cfg("", false, ""), true);
  auto adjust = Module<AdjustHelper>();
  ASSERT_TRUE(adjust);
  adjust->SetTraceInfo(std::make_shared<StringMap>(StringMap{{"buy", "tok_buy"}}));
  adjust->LogEvent("buy", nullptr);
  adjust->LogPurchaseEvent("buy", 2.0f, "USD", nullptr);
  // The device id between the colon and the comma is empty because the SDK was never started.
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.AdjustHelper.OnSdkInited:, net = True"));
  ASSERT_TRUE(ZarnSDK::Ad());
  auto paid = std::make_shared<AdPaidInfo>();
  paid->amount = 0.0125;
  paid->currency = "USD";
  ZarnSDK::Ad()->OnPaided.Invoke(paid);
  // The full call list is compared, so the absence of any trackEvent entry proves that both the
  // event and the purchase were dropped. getAdid() comes from OnSdkInited's log line.
  EXPECT_THAT(Attribution::Get().Calls(), ElementsAre("getAdid()", "trackAdRevenue(applovin_max_sdk) ignored"));
}

TEST_F(AdjustHelperTest, AdRevenueFromTheMediationSdkIsForwardedAndOthersAreNot) {
  auto adjust = Started(true);
  // sdk_type keeps its default, which the helper maps to the Max source.
  auto paid = std::make_shared<AdPaidInfo>();
  paid->amount = 0.0375;
  paid->currency = "USD";
  paid->network_name = "SampleNetwork";
  paid->ad_identifier = "unit-r1";
  paid->placement = "shop";
  ZarnSDK::Ad()->OnPaided.Invoke(paid);
  auto other = std::make_shared<AdPaidInfo>(*paid);
  // The copy differs in this field alone, so the missing second record can only be due to the
  // source.
  other->sdk_type = static_cast<AdSdkType>(7);
  ZarnSDK::Ad()->OnPaided.Invoke(other);
  const auto& records = Attribution::Get().adRevenues();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "applovin_max_sdk");
  EXPECT_EQ(records[0].revenue, std::make_pair(0.0375, std::string("USD")));
  EXPECT_EQ(records[0].network, "SampleNetwork");
  EXPECT_EQ(records[0].adUnit, "unit-r1");
  EXPECT_EQ(records[0].placement, "shop");
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.Adjust.OnAdPaidedHandler:applovin_max_sdk, "));
  // The report that is not forwarded is logged with an empty source, between the colon and the
  // comma.
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.Adjust.OnAdPaidedHandler:, "));

  // Once the helper is gone its handler does nothing.
  auto ad = ZarnSDK::Ad();
  // Both calls drop references to the helper held outside this test; otherwise resetting the local
  // pointer would not destroy it. The ad service was fetched beforehand so that its event can
  // still be raised.
  ZarnSDK::ResetStatics();
  TraceManager::ResetInstance();
  std::weak_ptr<AdjustHelper> gone = adjust;
  adjust.reset();
  ASSERT_TRUE(gone.expired());
  ad->OnPaided.Invoke(paid);
  // Still the one record from before: the subscribed handler ran, but its weak pointer had
  // expired.
  EXPECT_EQ(Attribution::Get().adRevenues().size(), 1u);
}

TEST_F(AdjustHelperTest, DeferredDeepLinksRaiseTheEventUnlessEmpty) {
  for (std::string url : {"ovix://promo/7", ""}) {
    TearDown();
    SetUp();
    // Reported a few frames after the start, once the listener below is on.
    Attribution::Get().Script(Attribution::Op::Start, services::ServiceScript::Answer(url, 4));
    // The deep-link setting must be non-empty, or the helper registers no deferred delegate.
    Init(Cfg("apptoken1", false, "on"));
    auto adjust = Module<AdjustHelper>();
    ASSERT_TRUE(adjust);
    std::vector<std::string> links;
    // Attached after the start, which works only because the scripted answer is 4 frames away.
    adjust->add_OnDeferredDeeplinkEvent([&](const std::string& u) { links.push_back(u); });
    EXPECT_FALSE(log().Contains("Deferred deeplink reported"));
    // Four steps match the delay of 4 given in the script.
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.Adjust Deferred deeplink reported!"));
    // An empty link is reported in the log but stops before the event, so the listener sees
    // nothing.
    if (url.empty()) {
      EXPECT_TRUE(links.empty());
      EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.Trace.Adjust Deeplink URL is null!"));
    } else {
      EXPECT_THAT(links, ElementsAre(url));
      EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.Trace.Adjust Deeplink URL: " + url));
    }
  }
}

}  // namespace
}  // namespace com::zarn::sdk
