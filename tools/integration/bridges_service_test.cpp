// The social and games-service login modules, through the account client, against the real
// local account service over loopback: sign-ins make or find accounts, binds attach the other
// service, and no outside token reaches the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services/attribution.h"
#include "platform/services/games_signin.h"
#include "platform/services/social.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

class BridgesServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  BridgesServiceTest() : ClientServiceTest({.content = false}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    // The outside services are reset after the base set-up and before the SDK starts, so it begins
    // with their default users and no script left by an earlier test.
    ResetServices();
    StartSdk();
  }
  void TearDown() override {
    ClientServiceTest::TearDown();
    // Reset comes after the base tear-down here, the reverse of use: the client goes first, then
    // the services it was using.
    ResetServices();
  }
  static void ResetServices() {
    services::Attribution::Reset();
    services::Social::Reset();
    services::GamesSignIn::Reset();
  }

  void StartSdk() {
    auto cfg = Config();
    // Verbose logging gives the token search at the end of the first test more output to look
    // through.
    cfg->VerboseLog = true;
    BeginInit(cfg);
    ASSERT_TRUE(AwaitInit());
    user_ = ZarnSDK::User();
    // The handlers stay subscribed for the whole test and overwrite their slot on each result,
    // which is why Await empties the slot before it waits.
    user_->OnLoginResult += [this](const std::shared_ptr<ResultInfo>& r) { login_ = r; };
    user_->OnBindResult += [this](const std::shared_ptr<ResultInfo>& r) { bind_ = r; };
  }

  // Runs a login (or bind) call of the account client to its result.
  std::shared_ptr<ResultInfo> Await(std::shared_ptr<ResultInfo>& slot, bool started) {
    // The login call is an argument, so it has already run by this point. Its result has to arrive
    // during a later step, because one delivered inside the call would be wiped here.
    slot.reset();
    EXPECT_TRUE(started);
    if (!started) return nullptr;
    EXPECT_TRUE(StepUntil([&] { return slot != nullptr; }));
    return slot;
  }
  // Gives an empty string when nobody is logged in, so callers check for that before they compare
  // accounts.
  std::string OpenId() {
    auto login = user_->GetLoginInfo();
    return login ? login->game_open_id : "";
  }
  // Copies the matching requests in the order in which the service lists them, so that index 0 is
  // the first login of a test and index 1 the second.
  std::vector<account_service::Request> To(const std::string& path) {
    std::vector<account_service::Request> out;
    for (const auto& r : service_.Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // An absent field gives nullopt, which differs from a field sent with an empty value. Comparing
  // it with a string therefore fails when the field is missing.
  static std::optional<std::string> Field(const account_service::Request& r, const std::string& name) {
    for (const auto& [k, v] : r.fields)
      if (k == name) return v;
    return std::nullopt;
  }
  // Lists an account's bound services as type:id:email, in stored order. An unknown open id gives
  // an empty list.
  std::vector<std::string> Socials(const std::string& open_id) {
    std::vector<std::string> out;
    service_.Inspect([&](account_service::ServiceContext& ctx) {
      for (const auto& a : ctx.State<account_service::AccountState>().accounts)
        if (a.game_open_id == open_id)
          for (const auto& s : a.socials) out.push_back(s.social_type + ":" + s.open_id + ":" + s.social_email);
    });
    return out;
  }

  std::shared_ptr<UserManager> user_;
  std::shared_ptr<ResultInfo> login_, bind_;
};

TEST_F(BridgesServiceTest, GamesSignInThenFacebookBindAndTheFacebookLoginFindsTheSameAccount) {
  const services::GamesUser games;
  const services::SocialUser fb;
  auto r = Await(login_, user_->LoginOriginalGame());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  const std::string open_id = OpenId();
  ASSERT_FALSE(open_id.empty());
  auto login = To("/ums/api/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(Field(login[0], "account_type"), "6");
  EXPECT_EQ(Field(login[0], "account"), games.id);
  EXPECT_EQ(Field(login[0], "token"), games.id_token);
  EXPECT_EQ(Field(login[0], "email"), games.email);

  r = Await(bind_, user_->BindFacebook());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  // ElementsAre also checks the order: the service that created the account comes first, the one
  // bound later second.
  EXPECT_THAT(Socials(open_id), ::testing::ElementsAre("playgame:" + games.id + ":" + games.email, "facebook:" + fb.user_id + ":" + fb.email));

  // Logging out first makes the Facebook login find the account by its binding and not through the
  // session still open.
  user_->Logout();
  r = Await(login_, user_->LoginFacebook());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  EXPECT_EQ(OpenId(), open_id) << "the bound account";
  login = To("/ums/api/login");
  ASSERT_EQ(login.size(), 2u);
  EXPECT_EQ(Field(login[1], "account_type"), "5");
  EXPECT_EQ(Field(login[1], "email"), fb.email);
  EXPECT_EQ(Field(login[1], "user_name"), fb.short_name);
  EXPECT_EQ(Field(login[1], "first_name"), "Player");
  EXPECT_EQ(Field(login[1], "last_name"), "One");

  const std::string all = log().All();
  // The access token is read from the current login, so this check has to run while the account is
  // still logged in.
  for (const std::string& secret : {fb.token, games.id_token, user_->GetLoginInfo()->access_token})
    EXPECT_EQ(all.find(secret), std::string::npos) << "token in the log";
}

TEST_F(BridgesServiceTest, FacebookLoginThenGamesBindAndAFacebookBoundElsewhereIsRefused) {
  auto r = Await(login_, user_->LoginFacebook());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  const std::string first = OpenId();
  r = Await(bind_, user_->BindOriginalGame());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  EXPECT_EQ(Socials(first).size(), 2u);

  // A second games player signs in to a new account and tries to bind the same Facebook user.
  user_->Logout();
  // Changing the user's id is not enough by itself. The signed-in state is dropped too, so that
  // the next login goes through sign-in as the second player.
  services::GamesSignIn::Get().User().id = "g-second-player";
  services::GamesSignIn::Get().SetAuthenticated(false);
  r = Await(login_, user_->LoginOriginalGame());
  ASSERT_TRUE(r && r->success) << (r ? r->message : "");
  EXPECT_NE(OpenId(), first);
  r = Await(bind_, user_->BindFacebook());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->success);
  // The refusal comes from the service, since this Facebook user already belongs to the first
  // account.
  EXPECT_EQ(r->error, 405);

  // A cancelled sign-in sends nothing and comes back with code 1.
  user_->Logout();
  services::Social::Get().ScriptLogin(services::Social::LoginScript::Cancelled("closed"));
  // Earlier logins of this test are in the list too, so the check compares the count before and
  // after instead of expecting zero.
  const size_t before = To("/ums/api/login").size();
  r = Await(login_, user_->LoginFacebook());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->error, 1);
  EXPECT_EQ(To("/ums/api/login").size(), before);
}

}  // namespace
}  // namespace com::zarn::sdk
