// The games-service login module against the sign-in stand-in: one report per sign-in, whatever
// step throws, and what a success carries.
#include "sdk/bridges/play_game_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/services/games_signin.h"
#include "sdk/testing/bridges_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::LogLevel;
using services::GamesSignIn;
using services::ServiceScript;
using ::testing::ElementsAre;

// Records each report as "succ|uid|token|email", so a refusal with the text "denied" reads
// "false|0|denied|".
class PlayGameHelperTest : public test_support::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Made directly and with an empty SDK reference, which the constructor ignores; most tests
    // here therefore need no SDK initialisation.
    module_ = std::make_shared<PlayGameHelper>(engine::Ref<ZarnSDK>());
    module_->RegisteOnLoginResult([this](AccountType t, bool succ, const std::string& uid, const std::string& token,
                                         const std::string& email, const std::shared_ptr<StringMap>& params) {
      // Checked inside the handler, so the account type and the missing parameters are verified
      // for every report.
      EXPECT_EQ(t, AccountType::PlayGame);
      EXPECT_FALSE(params);
      reports.push_back(fmt::format("{}|{}|{}|{}", succ, uid, token, email));
      // Thrown after the report is recorded, so the tests can still count it.
      if (throw_in_handler) throw std::runtime_error("handler broke");
    });
  }
  void TearDown() override {
    // Released before the base fixture is taken down, so that a callback still waiting finds its
    // weak pointer expired.
    module_.reset();
    BridgeTest::TearDown();
  }

  std::shared_ptr<PlayGameHelper> module_;
  std::vector<std::string> reports;
  bool throw_in_handler = false;
};

TEST_F(PlayGameHelperTest, AThrowAtAnyStepEndsInOneFailureReport) {
  const std::vector<GamesSignIn::Op> ops = {GamesSignIn::Op::InitializeInstance, GamesSignIn::Op::SetDebugLogEnabled,
                                            GamesSignIn::Op::Activate,           GamesSignIn::Op::IsAuthenticated,
                                            GamesSignIn::Op::Authenticate,       GamesSignIn::Op::GetUserId,
                                            GamesSignIn::Op::GetIdToken,         GamesSignIn::Op::GetUserEmail};
  // Eight steps in two sign-in states, less the one skipped below, give 15 runs.
  for (bool signed_in : {false, true})
    for (auto op : ops) {
      if (signed_in && op == GamesSignIn::Op::Authenticate) continue;  // not called then
      SCOPED_TRACE(fmt::format("step {} signed_in={}", static_cast<int>(op), signed_in));
      GamesSignIn::Reset();
      reports.clear();
      log().Clear();
      GamesSignIn::Get().SetAuthenticated(signed_in);
      // The setup steps throw inside Login, the getters inside ResultStep. With no user signed in
      // the getters run from the callback, so both guards are exercised.
      GamesSignIn::Get().Script(op, ServiceScript::Throw("step broke"));
      module_->Login();
      // More steps than the callback needs, so a second report would be caught as well.
      for (int i = 0; i < 3; ++i) Step();
      EXPECT_THAT(reports, ElementsAre("false|0|step broke|"));
      EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.PlayGame.Login Error:std::runtime_error: step broke"));
    }
}

TEST_F(PlayGameHelperTest, SignInOutcomes) {
  struct Row {
    const char* name;
    bool signed_in;
    std::optional<ServiceScript> auth;
    bool at_once;  // reported inside Login
    std::string report;
    std::string line;
  };
  const services::GamesUser user;
  // A success carries the default user's id, id token and e-mail, whichever way the sign-in went.
  const std::string ok = fmt::format("true|{}|{}|{}", user.id, user.id_token, user.email);
  const std::vector<Row> rows = {
      {"already signed in", true, std::nullopt, true, ok, "ZarnSDK.PlayGame.Login done: success = True, message = "},
      {"signs in", false, ServiceScript::Answer("welcome"), false, ok, "ZarnSDK.PlayGame.Login done: success = True, message = welcome"},
      {"refused", false, ServiceScript::Failure("denied"), false, "false|0|denied|", "ZarnSDK.PlayGame.Login done: success = False, message = denied"},
      {"cancel without text", false, ServiceScript::Failure(), false, "false|0||", "ZarnSDK.PlayGame.Login done: success = False, message = "},
      {"signs in later", false, ServiceScript::Answer(std::nullopt, 2), false, ok, "ZarnSDK.PlayGame.Login done: success = True"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GamesSignIn::Reset();
    reports.clear();
    log().Clear();
    auto& games = GamesSignIn::Get();
    games.SetAuthenticated(row.signed_in);
    if (row.auth) games.Script(GamesSignIn::Op::Authenticate, *row.auth);
    module_->Login();
    // Only a user who is already signed in is reported inside Login; otherwise the list must still
    // be empty here.
    EXPECT_EQ(reports.size(), row.at_once ? 1u : 0u);
    // Four steps outlast the longest scripted delay, which is 2.
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_THAT(reports, ElementsAre(row.report));
    EXPECT_TRUE(log().Contains(LogLevel::Info, row.line)) << log().All();
    ASSERT_TRUE(games.config());
    EXPECT_TRUE(games.config()->requestIdToken);
    EXPECT_TRUE(games.config()->requestEmail);
    // The first four calls are the same in every row, since the platform is configured anew on
    // each sign-in. Only what follows IsAuthenticated differs.
    EXPECT_THAT(std::vector<std::string>(games.Calls().begin(), games.Calls().begin() + 4),
                ElementsAre("InitializeInstance(idToken=true, email=true)", "SetDebugLogEnabled(false)", "Activate()", "IsAuthenticated()"));
  }
}

TEST_F(PlayGameHelperTest, AThrowingHandlerGetsOneReportAndVerboseShowsOnlyTheTokensLength) {
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  // Gives the SDK the verbose config, which turns on both the service's debug log and the user
  // info line.
  Init(cfg);
  GamesSignIn::Get().SetAuthenticated(true);
  throw_in_handler = true;
  // With a user already signed in, the handler runs inside Login but after its guard, so the
  // exception reaches the caller and is not turned into a failure report.
  EXPECT_THROW(module_->Login(), std::runtime_error);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(GamesSignIn::Get().debugLog());
  const services::GamesUser user;
  // size() counts bytes, which equals the logged UTF-16 length as long as the token is ASCII.
  EXPECT_TRUE(log().Contains(LogLevel::Info, fmt::format("ZarnSDK.PlayGame.UserInfo: email = {}, uid = {}, token = {}", user.email, user.id,
                                                         user.id_token.size())));
  EXPECT_EQ(log().All().find(user.id_token), std::string::npos) << "id token in the log";

  // From the sign-in's callback: the handler's exception is the frame's to log, not a second report.
  GamesSignIn::Reset();
  reports.clear();
  // After the reset no user is signed in, so this sign-in goes through Authenticate and does not
  // throw here.
  module_->Login();
  Step();
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "handler broke"));
}

TEST_F(PlayGameHelperTest, ASecondHandlerIsRefused) {
  int second = 0;
  module_->RegisteOnLoginResult(
      [&](AccountType, bool, const std::string&, const std::string&, const std::string&, const std::shared_ptr<StringMap>&) { ++second; });
  EXPECT_TRUE(log().Contains(LogLevel::Error, "ZarnSDK.PlayGame RegisteOnLoginReulst is already exists."));
  // Makes Login report at once, so no step is needed before the counts are compared.
  GamesSignIn::Get().SetAuthenticated(true);
  module_->Login();
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace com::zarn::sdk
