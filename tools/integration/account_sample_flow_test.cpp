// The sample account road against the real local account service, over the engine's web
// requests on 127.0.0.1.
#include "sdk/account/account_sample_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/engine_test_support.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

namespace com::zarn::sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class SampleFlowTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ZarnSDK::ResetStatics();
    WebTransport::Set(nullptr);
    service_.Start();
  }
  void TearDown() override {
    service_.Stop();
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    EngineTest::TearDown();
  }

  void StartSdk() {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AppId = "demo";
    cfg->Timeout = 10;
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    sdk->_config = cfg;
    sdk->_location_url = service_.BaseUrl() + account_service::kLocationPath;
    obj->SetActive(true);
    ZarnSDK::Initialize(service_.UmsUrl());
  }

  engine::Ref<AccountSampleFlow> MakeFlow(const std::string& code) {
    auto flow = engine::SceneObject::Create("sample")->AddComponent<AccountSampleFlow>();
    flow->email = "road@example.com";
    flow->password = "Sample123";
    flow->verify_code = code;
    return flow;
  }

  std::vector<std::string> AccountPaths() {
    std::vector<std::string> out;
    for (const auto& r : service_.Requests())
      if (r.path != "/ums/api/initpros" && r.path != account_service::kLocationPath) out.push_back(r.verb + " " + r.path);
    return out;
  }

  account_service::AccountService service_;
};

TEST_F(SampleFlowTest, RegistersLogsOutLogsInAndReloginsWithTheCachedToken) {
  auto flow = MakeFlow(account_service::kVerifyCode);
  bool finished_with = false;
  flow->OnFinished += [&](bool ok) { finished_with = ok; };
  flow->Begin();  // before the SDK's init: it waits for it
  EXPECT_EQ(flow->stage(), AccountSampleFlow::Stage::WaitInit);
  StartSdk();
  ASSERT_TRUE(StepUntil([&] { return flow->finished(); }));
  EXPECT_TRUE(flow->succeeded());
  EXPECT_TRUE(finished_with);

  // The logout is sent without waiting for its answer, so the service may see the next login first.
  auto paths = AccountPaths();
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(paths.begin(), paths.begin() + 2),
              ElementsAre("GET /ums/email/api/sendVerifyMail", "POST /ums/api/registerByEmail"));
  EXPECT_THAT(std::vector<std::string>(paths.begin() + 2, paths.begin() + 4),
              UnorderedElementsAre("POST /ums/api/logout", "POST /ums/api/login"));
  EXPECT_EQ(paths[4], "POST /ums/api/loginAuth");
  for (const char* line : {"AccountSample.SendVerify: success = True, error = 200", "AccountSample.RegistEmail: success = True, error = 200",
                           "AccountSample.Logout: done", "AccountSample.LoginEmail: success = True, error = 200",
                           "AccountSample.LoginAuth: success = True, error = 200", "AccountSample: finished, succ = True"})
    EXPECT_TRUE(log().Contains(engine::LogLevel::Info, line)) << line;

  // The client holds the service's current session; the log holds no secret.
  auto login = ZarnSDK::User()->GetLoginInfo();
  ASSERT_TRUE(login && login->IsValid());
  EXPECT_EQ(login->account_type, 1);
  std::string digest;
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    auto& state = ctx.State<account_service::AccountState>();
    ASSERT_EQ(state.accounts.size(), 1u);
    digest = state.accounts[0].password_digest;
    EXPECT_EQ(state.accounts[0].game_open_id, login->game_open_id);
    EXPECT_EQ(state.sessions.count(login->access_token), 1u);
    EXPECT_EQ(state.sessions.size(), 1u);  // the logout and the relogin ended the older sessions
  });
  EXPECT_EQ(digest, Encrypter::Sert("Sample123").value());
  const std::string all = log().All();
  for (const std::string& secret : {std::string("Sample123"), digest, login->access_token, login->game_open_id})
    EXPECT_EQ(all.find(secret), std::string::npos) << "secret in the log";
}

TEST_F(SampleFlowTest, AWrongCodeEndsTheRoadWithTheServiceError) {
  StartSdk();
  auto flow = MakeFlow("000000");
  flow->Begin();
  ASSERT_TRUE(StepUntil([&] { return flow->finished(); }));
  EXPECT_FALSE(flow->succeeded());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "AccountSample.RegistEmail: success = False, error = 407"));
  EXPECT_THAT(AccountPaths(), ElementsAre("GET /ums/email/api/sendVerifyMail", "POST /ums/api/registerByEmail"));
  EXPECT_FALSE(ZarnSDK::User()->GetLoginInfo());
}

}  // namespace
}  // namespace com::zarn::sdk
