// Remote push against the real local account service: the messaging module's token uploaded
// once after the login and kept by the service, a second login uploading nothing, and topics
// subscribed and unsubscribed under that token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"
#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "platform/services/cloud_messaging.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/push/remote_push_manager.h"
#include "tools/account_service/account_common.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

namespace com::zarn::sdk {
namespace {

using ::testing::ElementsAre;

constexpr const char* kEmail = "pushed@example.com";
constexpr const char* kPassword = "PushPass123";
constexpr const char* kToken = "loopback-registration-token";

class RemotePushServiceTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ZarnSDK::ResetStatics();
    WebTransport::Set(nullptr);
    engine::android::JavaRegistry::Get().Reset();
    plugin_ = ZarnPlugin::Install();
    services::CloudMessaging::Reset();
    services::CloudMessaging::Get().SetDefaultToken(kToken);
    service_.Start();
    service_.Inspect([](account_service::ServiceContext& ctx) {
      auto& state = ctx.State<account_service::AccountState>();
      auto& account = account_service::NewAccount(state, 1, ctx);
      account.email = kEmail;
      account.password_digest = Encrypter::Sert(kPassword).value_or("");
    });
  }
  void TearDown() override {
    service_.Stop();
    services::CloudMessaging::Reset();
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    plugin_.reset();
    engine::android::JavaRegistry::Get().Reset();
    EngineTest::TearDown();
  }

  void StartSdk() {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AppId = "demo";
    cfg->Timeout = 10;
    cfg->VerboseLog = true;
    cfg->UseFirebasePush = true;
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    sdk->_config = cfg;
    sdk->_location_url = service_.BaseUrl() + account_service::kLocationPath;
    obj->SetActive(true);
    ZarnSDK::Initialize(service_.UmsUrl());
    ASSERT_TRUE(StepUntil([] { return ZarnSDK::IsInited(); }));
    ASSERT_TRUE(ZarnSDK::IsSuccessInited());
  }
  void Login() {
    ASSERT_TRUE(ZarnSDK::User()->LoginEmail(kEmail, kPassword));
    ASSERT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
  }
  std::vector<std::string> Paths(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& r : service_.Requests())
      if (r.path.find(part) != std::string::npos) out.push_back(r.verb + " " + r.path);
    return out;
  }
  account_service::AccountState State() {
    account_service::AccountState copy;
    service_.Inspect([&](account_service::ServiceContext& ctx) { copy = ctx.State<account_service::AccountState>(); });
    return copy;
  }

  std::shared_ptr<ZarnPlugin> plugin_;
  account_service::AccountService service_;
};

TEST_F(RemotePushServiceTest, TheTokenIsUploadedOnceAndTopicsAreKeptUnderIt) {
  StartSdk();
  auto push = ZarnSDK::RemotePush();
  ASSERT_TRUE(push);
  Login();
  // The token comes from the messaging thread; with it and the login: one upload.
  ASSERT_TRUE(StepUntil([&] { return push->IsRegistrationIdValid() && !Paths("uploadDeviceId").empty(); }));
  ASSERT_TRUE(StepUntil([] {
    auto login = ZarnSDK::User()->GetLoginInfo();
    return login && login->GetUserInfo() && login->GetUserInfo()->notify_id == kToken;
  }));
  EXPECT_EQ(State().FindByEmail(kEmail)->notify_id, kToken);

  // The next login's answer carries the stored id: nothing more is sent.
  Login();
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(Paths("uploadDeviceId").size(), 1u);

  std::vector<std::string> results;
  push->OnTagsOperateResult += [&](bool ok, const std::vector<std::string>& t) { results.push_back((ok ? "ok:" : "fail:") + std::to_string(t.size())); };
  push->SetTags({"news", "sale"});
  ASSERT_TRUE(StepUntil([&] { return results.size() == 1; }));
  EXPECT_THAT(State().topics[kToken], ElementsAre("news", "sale"));
  push->DeleteTags({"news"});
  ASSERT_TRUE(StepUntil([&] { return results.size() == 2; }));
  EXPECT_THAT(results, ElementsAre("ok:2", "ok:1"));
  EXPECT_THAT(State().topics[kToken], ElementsAre("sale"));

  // Verbose all along, and the token is in no line.
  EXPECT_EQ(log().All().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace com::zarn::sdk
