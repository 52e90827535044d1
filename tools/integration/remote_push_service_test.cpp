// Remote push against the real local account service: the messaging module's token uploaded
// once after the login and kept by the service, a second login uploading nothing, and topics
// subscribed and unsubscribed under that token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/services/cloud_messaging.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/push/remote_push_manager.h"
#include "tools/account_service/account_common.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using ::testing::ElementsAre;

constexpr const char* kEmail = "pushed@example.com";
constexpr const char* kPassword = "PushPass123";
constexpr const char* kToken = "loopback-registration-token";

class RemotePushServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  RemotePushServiceTest() : ClientServiceTest({.content = false}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    services::CloudMessaging::Reset();
    services::CloudMessaging::Get().SetDefaultToken(kToken);
    client_.AddEmailAccount(kEmail, kPassword);
  }
  void TearDown() override {
    services::CloudMessaging::Reset();
    ClientServiceTest::TearDown();
  }

  void StartSdk() {
    auto cfg = Config();
    cfg->VerboseLog = true;
    cfg->UseFirebasePush = true;
    BeginInit(cfg);
    ASSERT_TRUE(AwaitInit());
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
