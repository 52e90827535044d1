// The sample account road against the real local account service, over the engine's web
// requests on 127.0.0.1.
#include "sdk/account/account_sample_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/web/web_request.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Fixture that runs AccountSampleFlow without plugin or interface content. MakeFlow builds the
// component, StartSdk begins the init, and the test steps the engine until the flow reports that
// it finished, then compares requests, log and service state.
class SampleFlowTest : public account_service::test_support::ClientServiceTest {
 protected:
  SampleFlowTest() : ClientServiceTest({.plugin = false, .content = false}) {}

  void StartSdk() {
    auto cfg = Config();
    // Read at the moment of the call, so a test that wants verbose logging sets verbose_ before
    // StartSdk().
    cfg->VerboseLog = verbose_;
    BeginInit(cfg);
  }

  engine::Ref<AccountSampleFlow> MakeFlow(const std::string& code) {
    // The flow is a component on a scene object of its own, so it moves on only as the engine is
    // stepped. Its account data is filled in before any test calls Begin().
    auto flow = engine::SceneObject::Create("sample")->AddComponent<AccountSampleFlow>();
    flow->email = "road@example.com";
    flow->password = "Sample123";
    flow->verify_code = code;
    return flow;
  }

  std::vector<std::string> AccountPaths() {
    // Gives "VERB /path" entries in the order recorded by the service. The init and location
    // requests are left out so that the tests can compare the account requests alone.
    std::vector<std::string> out;
    for (const auto& r : service_.Requests())
      if (r.path != "/ums/api/initpros" && r.path != account_service::kLocationPath) out.push_back(r.verb + " " + r.path);
    return out;
  }

  bool verbose_ = false;
};

TEST_F(SampleFlowTest, RegistersLogsOutLogsInAndReloginsWithTheCachedToken) {
  auto flow = MakeFlow(account_service::kVerifyCode);
  // Ends the road after the login with the cached token, which leaves the five account requests
  // checked below.
  flow->upkeep = false;
  // Starts as false, so the later check fails both when the event never comes and when it reports
  // a failure.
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
  // A fatal check, because the iterator ranges and the index below would run past the end of a
  // shorter list.
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(paths.begin(), paths.begin() + 2),
              ElementsAre("GET /ums/email/api/sendVerifyMail", "POST /ums/api/registerByEmail"));
  EXPECT_THAT(std::vector<std::string>(paths.begin() + 2, paths.begin() + 4),
              UnorderedElementsAre("POST /ums/api/logout", "POST /ums/api/login"));
  // Only entries 2 and 3 may swap places; the token login starts after the e-mail login has
  // answered and so always comes last.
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
  // The service's state is read inside this callback. A fatal assertion in it leaves only the
  // lambda, so digest would stay unset and the comparison after it would fail.
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    auto& state = ctx.State<account_service::AccountState>();
    ASSERT_EQ(state.accounts.size(), 1u);
    digest = state.accounts[0].password_digest;
    EXPECT_EQ(state.accounts[0].game_open_id, login->game_open_id);
    EXPECT_EQ(state.sessions.count(login->access_token), 1u);
    EXPECT_EQ(state.sessions.size(), 1u);  // the logout and the relogin ended the older sessions
  });
  // The account stores Encrypter::Sert of the password. That digest is therefore kept out of the
  // log in the same way as the password itself.
  EXPECT_EQ(digest, Encrypter::Sert("Sample123").value());
  const std::string all = log().All();
  for (const std::string& secret : {std::string("Sample123"), digest, login->access_token, login->game_open_id})
    EXPECT_EQ(all.find(secret), std::string::npos) << "secret in the log";
}

// The code is sent by mail as usual, but registration with another one is refused with error 407.
// The two recorded requests show that the flow stops there and tries no login.
TEST_F(SampleFlowTest, AWrongCodeEndsTheRoadWithTheServiceError) {
  StartSdk();
  auto flow = MakeFlow("000000");
  flow->Begin();
  ASSERT_TRUE(StepUntil([&] { return flow->finished(); }));
  EXPECT_FALSE(flow->succeeded());
  // An unexpected failure is logged at Error level, while the steps of a successful road are
  // logged at Info.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "AccountSample.RegistEmail: success = False, error = 407"));
  EXPECT_THAT(AccountPaths(), ElementsAre("GET /ums/email/api/sendVerifyMail", "POST /ums/api/registerByEmail"));
  EXPECT_FALSE(ZarnSDK::User()->GetLoginInfo());
}

}  // namespace
}  // namespace com::zarn::sdk

namespace com::zarn::sdk {
namespace {

// Adds the platform plugin that the base fixture was told to leave out, since the upkeep steps
// include picking an avatar picture. The plugin_ declared here hides the base fixture's member of
// that name.
class UpkeepRoadTest : public SampleFlowTest {
 protected:
  void SetUp() override {
    SampleFlowTest::SetUp();
    // The Java registry is shared by the whole process, so it is emptied before the plugin is
    // installed and again after the test.
    engine::android::JavaRegistry::Get().Reset();
    plugin_ = ZarnPlugin::Install();
  }
  void TearDown() override {
    // Reverse order of SetUp: the plugin outlives the base tear-down and is released before the
    // registry is emptied.
    SampleFlowTest::TearDown();
    plugin_.reset();
    engine::android::JavaRegistry::Get().Reset();
  }
  std::shared_ptr<ZarnPlugin> plugin_;
};

TEST_F(UpkeepRoadTest, GoesOnThroughEveryUpkeepStepAndEndsWithTheAccountGone) {
  // Turned on so that the searches for secrets at the end also cover what verbose logging writes.
  verbose_ = true;
  StartSdk();
  auto flow = MakeFlow(account_service::kVerifyCode);
  // Once recovered, the old password no longer matches the stored digest.
  std::string digest_after_recovery;
  ZarnSDK::User()->OnFindBackPasswordResult += [&](const std::shared_ptr<ResultInfo>&) {
    service_.Inspect([&](account_service::ServiceContext& ctx) {
      auto& state = ctx.State<account_service::AccountState>();
      // The digest is taken at this moment because the road later resets the password and deletes
      // the account, after which nothing is left to read.
      if (auto* a = state.FindByEmail("road@example.com")) digest_after_recovery = a->password_digest;
      EXPECT_TRUE(state.sessions.empty());  // the recovery ended the account's logins
    });
  };
  std::vector<std::string> avatars;
  ZarnSDK::User()->OnUploadAvatarResult += [&](const std::shared_ptr<ResultInfo>& r) {
    // The event delivers the general result type. A result that is no AvatarInfo, or has no
    // avatar, adds nothing, and the later check for exactly one entry then fails.
    auto info = std::dynamic_pointer_cast<AvatarInfo>(r);
    if (info && info->GetAvatar()) avatars.push_back(info->GetAvatar()->file_path);
  };
  flow->Begin();
  ASSERT_TRUE(StepUntil([&] { return flow->finished(); }));
  EXPECT_TRUE(flow->succeeded());

  std::vector<std::string> paths;
  // Logouts are sent without waiting for the answer, so their place in the list can vary. With
  // them removed the remaining order is fixed.
  for (const auto& p : AccountPaths())
    if (p != "POST /ums/api/logout") paths.push_back(p);
  // The two bindAccount entries are the phone number and then Facebook. The logins after
  // findBackPassword and resetPwd prove the new passwords, and the one after the delete must be
  // refused.
  EXPECT_THAT(paths, ElementsAre("GET /ums/email/api/sendVerifyMail", "POST /ums/api/registerByEmail", "POST /ums/api/login",
                                 "POST /ums/api/loginAuth", "GET /ums/api/getI18nDatas", "GET /ums/api/checkAccountUnique", "GET /ums/mobile/api/sendMsg",
                                 "POST /ums/api/bindAccount", "POST /ums/api/bindAccount", "GET /ums/api/security/user/questions", "POST /ums/api/security/user/update",
                                 "POST /ums/api/avatar/upload", "GET /ums/email/api/sendVerifyMail", "GET /ums/api/verifyMailCode",
                                 "POST /ums/api/findBackPassword", "POST /ums/api/login", "POST /ums/api/resetPwd", "POST /ums/api/login",
                                 "DELETE /ums/api/delete", "POST /ums/api/login"));
  // Two failures belong to a successful road and are logged at Info: the address is no longer
  // usable once registered, and the login to the deleted account ends with 404.
  for (const char* line : {"AccountSample.CheckUsable: usable = False", "AccountSample.BindPhoneNo: success = True, error = 200",
                           "AccountSample.BindFacebook: success = True, error = 200",
                           "AccountSample.ConfirmQuestionsForUpdate: success = True", "AccountSample.UploadAvatar: success = True",
                           "AccountSample.FindBackPassword: success = True", "AccountSample.LoginRecoveredPassword: success = True",
                           "AccountSample.ResetPassword: success = True", "AccountSample.LoginResetPassword: success = True",
                           "AccountSample.DeleteAccount: success = True", "AccountSample.LoginDeleted: success = False, error = 404",
                           "AccountSample: finished, succ = True"})
    EXPECT_TRUE(log().Contains(engine::LogLevel::Info, line)) << line;

  EXPECT_EQ(digest_after_recovery, Encrypter::Sert("Sample456").value());
  // The picture the picker saved is the one the service serves.
  ASSERT_EQ(avatars.size(), 1u);
  std::ifstream in(engine::Engine::Get().settings().persistentDataPath / "avatar.png", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators copy every byte, while formatted reading would skip whitespace bytes.
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty, so this keeps the comparison below from
  // matching nothing with nothing.
  ASSERT_FALSE(saved.empty());
  auto get = engine::WebRequest::Get(avatars[0]);
  get->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return get->isDone(); }));
  EXPECT_EQ(get->responseCode(), 200);
  EXPECT_EQ(get->text(), saved);

  service_.Inspect([&](account_service::ServiceContext& ctx) {
    auto& state = ctx.State<account_service::AccountState>();
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_TRUE(state.sessions.empty());
  });
  EXPECT_FALSE(ZarnSDK::User()->GetLoginInfo());
  const std::string all = log().All();
  // Each password the road used is searched for both as typed and as the digest made from it.
  for (const char* password : {"Sample123", "Sample456", "Sample789"}) {
    EXPECT_EQ(all.find(password), std::string::npos) << "password in the log";
    EXPECT_EQ(all.find(Encrypter::Sert(password).value()), std::string::npos) << "digest in the log";
  }
  EXPECT_EQ(all.find(account_service::kVerifyCode), std::string::npos) << "code in the log";
  EXPECT_EQ(all.find("sample answer"), std::string::npos) << "security answer in the log";
}

}  // namespace
}  // namespace com::zarn::sdk
