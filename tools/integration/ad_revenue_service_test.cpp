// A paid impression of the ad service, traced as "ad_revenue", reaches the real local log
// route with the reported amount.
#include "platform/services/ad_mediation.h"
#include "sdk/ads/ad_sample.h"
#include "sdk/ads/advert_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/trace/trace_sample.h"
#include "sdk/testing/trace_test_support.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

namespace com::zarn::sdk::test_support {
namespace {

class AdRevenueServiceTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    services::AdMediation::Reset();
    WebTransport::Set(nullptr);
    service_.Start();
  }
  void TearDown() override {
    service_.Stop();
    TraceTest::TearDown();
  }

  account_service::AccountService service_;
};

TEST_F(AdRevenueServiceTest, TheLogRouteGetsTheRevenueEventWithItsAmount) {
  // The base address is known once the service has started, so the configuration is built here in
  // the test and not as a constant.
  auto cfg = TraceConfig(service_.BaseUrl() + account_service::kLogPath);
  cfg->WebUrl = service_.UmsUrl();
  cfg->AdAndroid.RewardUnitId = "reward_unit";
  auto obj = engine::SceneObject::Create("sdk");
  // The object stays inactive while the component gets its configuration and location address, so
  // both are in place when SetActive(true) brings it to life.
  obj->SetActive(false);
  sdk = obj->AddComponent<ZarnSDK>();
  sdk->_config = cfg;
  sdk->_location_url = service_.BaseUrl() + account_service::kLocationPath;
  obj->SetActive(true);
  ZarnSDK::Initialize();
  ASSERT_TRUE(StepUntil([] { return ZarnSDK::Ad() && ZarnSDK::Ad()->IsInited() && ZarnSDK::Runtime()->location() != nullptr; }));
  Tracer()->SetConfig(TraceSample::EVENT_MAP);
  Tracer()->SetDeviceToOpenId();
  ASSERT_TRUE(AdSample::TraceRevenue());
  // The payout is scripted before the ad is shown. The 0.0375 given here must come out as the text
  // "0.0375" in the logged event, neither rounded nor in exponent form.
  services::AdMediation::Get().ScriptShow("reward_unit", services::AdMediation::ShowScript::Pays(0.0375, "NetB"));
  bool granted = false;
  ZarnSDK::Ad()->ShowRewardForPlacement(std::string("daily_chest"), [&](bool b) { granted = b; });

  // Returns a copy of the first matching log request, or nothing while it has not arrived. Other
  // events posted to the same path are passed over.
  auto revenue = [this]() -> std::optional<account_service::Request> {
    for (const auto& r : service_.Requests())
      if (r.path == account_service::kLogPath && r.Field("event") == "ad_revenue") return r;
    return std::nullopt;
  };
  // Waiting for sending() to end as well keeps the test from finishing with a log request still
  // under way.
  ASSERT_TRUE(StepUntil([&] { return revenue().has_value() && !Zarn()->sending(); }));
  EXPECT_TRUE(granted);
  auto r = *revenue();
  EXPECT_EQ(r.Field("amount"), "0.0375");
  EXPECT_EQ(r.Field("currency"), "USD");
  EXPECT_EQ(r.Field("network"), "NetB");
  EXPECT_EQ(r.Field("unit"), "reward_unit");
  EXPECT_EQ(r.Field("placement"), "daily_chest");
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
