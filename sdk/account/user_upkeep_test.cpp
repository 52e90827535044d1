/*
 * Runs a UserManager against a scripted transport to check account upkeep: password recovery and
 * reset, security questions, binding, deletion, topic subscriptions, translations and registration
 * ids. A test starts an operation, lets Step() deliver the scripted answer, then compares the
 * requests in transport->sent, the busy, notice and event entries from Take(), and the log. Take()
 * also empties its trace, so a bare call drops entries left by preparation. Two table tests cover
 * accepted and refused calls broadly, and the later tests follow single flows through several
 * steps.
 */
#include <stdexcept>

#include "sdk/testing/user_test_support.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/time_helper.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using QuestionList = UserManager::QuestionList;

// Builds entries with ids "1" to "n" and matching texts, so Answers(2) holds ("1", "answer-1") and
// ("2", "answer-2"). The list is new on each call, which lets a test spoil one entry without
// touching another case.
QuestionList Answers(int n) {
  auto list = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  for (int i = 1; i <= n; ++i) list->push_back(std::make_shared<QuestionInfo::QuestionData>(std::to_string(i), fmt::format("answer-{}", i)));
  return list;
}

// Leaves the manager initialised before a test body runs. Tests that need another configuration or
// a login module call Restart() themselves, and cache their login after that.
class UpkeepTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    Init();
  }
  // Gives a reference to the manager's own recorded flow, so an assignment through it changes what
  // the next operation reads. Tests use it to seed, reset or inspect that flow.
  OpreateInfo& op() { return Peer::Opreate(*user); }
  // A cached login with an e-mail user and a Google social entry.
  std::shared_ptr<LoginInfo> CacheLogin() {
    auto login = MakeLogin(AccountType::Email);
    // A known old address lets the bind test tell an updated login from an untouched one.
    login->GetUserInfo()->email = "old@example.com";
    Cache(login);
    // Read back from the manager, so the caller gets the login the manager now holds.
    return user->GetLoginInfo();
  }
};

// Each operation sends one request (verb, path and fields in order), switches its busy reason on
// inside the call and raises its event only once the answer came, after the busy state is off.
TEST_F(UpkeepTest, EachOperationSendsOneRequestAndAnswersAfterTheCall) {
  // The expected values come from the same encrypter the operations are compared with at the end.
  // That works because Sert() gives equal output for equal input.
  const std::string sert_new = *Encrypter::Sert("NewSecret1");
  const std::string sert_old = *Encrypter::Sert("OldSecret1");
  // One row is one accepted call. The loop turns reason and event into the expected trace: "reset"
  // with reason "ResetPassword" becomes busy:on:ResetPassword before the answer, then
  // busy:off:ResetPassword and reset:ok:200 after it.
  struct Case {
    const char* name;
    std::function<bool(UserManager&)> start;
    const char* path;
    HttpVerb verb;
    std::vector<std::string> fields;
    const char* reason;  // null: the busy state is not switched
    const char* event;   // null: no event
  } cases[] = {
      {"CheckUsable", [](UserManager& u) { return u.CheckUsable("x@example.com", nullptr, true); }, "api/checkAccountUnique", HttpVerb::GET,
       {"account"}, "CheckUsable", nullptr},
      {"FindBackPassword",
       [this](UserManager& u) {
         // Seeds the flow directly instead of running a code check first. FindBackPassword takes
         // only the new password as an argument; account type, account and code come from this
         // record.
         op().account_type = AccountType::Phone;
         op().account = "44-7700900123";
         op().auth_code = "246810";
         return u.FindBackPassword("NewSecret1");
       },
       "api/findBackPassword", HttpVerb::POST, {"account_type", "account", "auth_code", "password"}, "FindBackPassword", "findback"},
      {"GetQuestionsForVerify", [](UserManager& u) { return u.GetQuestionsForVerify("p@example.com"); }, "api/security/findback/questions",
       HttpVerb::GET, {"email", "language", "region"}, "GetQuestions", "questions"},
      {"ConfirmQuestionsForVerify", [](UserManager& u) { return u.ConfirmQuestionsForVerify("p@example.com", Answers(3)); },
       "api/security/check", HttpVerb::POST, {"email", "question1", "answer1", "question2", "answer2"}, "ConfirmQuestions", "confirm"},
      {"ResetPassword", [](UserManager& u) { return u.ResetPassword("NewSecret1", "OldSecret1"); }, "api/resetPwd", HttpVerb::POST,
       {"game_open_id", "access_token", "old_password", "password"}, "ResetPassword", "reset"},
      {"GetQuestionsForUpdate", [](UserManager& u) { return u.GetQuestionsForUpdate(); }, "api/security/user/questions", HttpVerb::GET,
       {"game_open_id", "access_token", "language", "region"}, "GetQuestions", "questions"},
      {"ConfirmQuestionsForUpdate", [](UserManager& u) { return u.ConfirmQuestionsForUpdate(Answers(4)); }, "api/security/user/update",
       HttpVerb::POST, {"game_open_id", "access_token", "question1", "answer1", "question2", "answer2", "question3", "answer3"},
       "ConfirmQuestions", "confirm"},
      {"UploadAvatar", [](UserManager& u) { return u.UploadAvatar({1, 2, 3, 250}, ".png"); }, "api/avatar/upload", HttpVerb::POST,
       {"file_content", "file_format"}, "UploadAvatar", "avatar"},
      {"DeleteAccount(type)", [](UserManager& u) { return u.DeleteAccount(AccountType::Email, "other@example.com"); }, "api/delUser",
       HttpVerb::DELETE, {"appid", "account", "account_type"}, "Delete", "delete"},
      {"DeleteAccount()", [](UserManager& u) { return u.DeleteAccount(); }, "api/delete", HttpVerb::DELETE,
       {"appid", "game_open_id", "access_token"}, "Delete", "delete"},
      {"GetMultilingual", [](UserManager& u) { return u.GetMultilingual(); }, "api/getI18nDatas", HttpVerb::GET, {"language"},
       "MultLanguage", "multilingual"},
      {"UploadRegistrationId", [](UserManager& u) { return u.UploadRegistrationId("rid-secret", 2); }, "api/notification/uploadDeviceId",
       HttpVerb::POST, {"game_open_id", "access_token", "appid", "type", "registration_id", "notification_status", "time_diff"}, nullptr,
       nullptr},
      {"Subscribe", [](UserManager& u) { return u.Subscribe({"news", "sale"}, nullptr); }, "task/notification/subscribe", HttpVerb::POST,
       {"topics", "reg_token", "appid", "game_open_id", "access_token"}, nullptr, nullptr},
      {"Unsubscribe", [](UserManager& u) { return u.Unsubscribe({"news"}, nullptr); }, "task/notification/unsubscribe", HttpVerb::POST,
       {"topics", "reg_token", "appid", "game_open_id", "access_token"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GetMultilingual returns false while this flag is set, so it has to be off for that row to
    // start.
    ZarnSDK::Runtime()->set_HasTranslateInfo(false);
    // Cached again for each row because a successful DeleteAccount clears the login, and later
    // rows need one for their game_open_id and access_token fields.
    CacheLogin();
    transport->sent.clear();
    Take();
    ASSERT_TRUE(c.start(*user));
    std::vector<std::string> inside;
    // Before Step() the trace may hold at most the busy entry. A result event showing up here
    // would mean the operation answered inside the call.
    if (c.reason) inside.push_back(fmt::format("busy:on:{}", c.reason));
    EXPECT_THAT(Take(), ElementsAreArray(inside));
    Step();
    ASSERT_EQ(transport->sent.size(), 1u);
    const auto& sent = transport->sent[0];
    // Matched as a substring, since the address holds more than the bare path.
    EXPECT_NE(sent.Address().find(c.path), std::string::npos) << sent.Address();
    EXPECT_EQ(sent.attempt.verb, c.verb);
    // Order and count both have to match. The verify row passes Answers(3) but expects pairs up to
    // answer2, and the update row passes Answers(4) but expects pairs up to answer3, so surplus
    // answers must not reach the request.
    EXPECT_THAT(FieldNames(sent), ElementsAreArray(c.fields));
    std::vector<std::string> after;
    // The off entry comes before the event, so a listener that starts another operation from the
    // event finds the manager idle.
    if (c.reason) after.push_back(fmt::format("busy:off:{}", c.reason));
    if (c.event) after.push_back(fmt::format("{}:ok:200", c.event));
    EXPECT_THAT(Take(), ElementsAreArray(after));
    EXPECT_FALSE(user->IsBusying());
  }

  // The values that are not plain copies.
  auto find = [&](const char* path) {
    // Returns a copy of the first match. The list is searched when find is called, not when it is
    // defined, so requests made further down are seen.
    for (const auto& s : transport->sent)
      if (s.Address().find(path) != std::string::npos) return s;
    // An empty request stands for no match, so the field comparisons below fail instead of reading
    // a missing element.
    return ScriptedTransport::Sent{};
  };
  transport->sent.clear();
  CacheLogin();
  ASSERT_TRUE(user->ResetPassword("NewSecret1", "OldSecret1"));
  // The answer has to arrive before the next call, because ResetPassword keeps the manager busy
  // until then and UploadAvatar would be refused.
  Step();
  ASSERT_TRUE(user->UploadAvatar({1, 2, 3, 250}, ".png"));
  Step();
  ASSERT_TRUE(user->Subscribe({"news", "sale"}, nullptr));
  Step();
  ASSERT_TRUE(user->UploadRegistrationId("rid-secret", 2));
  Step();
  // Old and new password differ, so swapped fields would be caught.
  EXPECT_EQ(find("api/resetPwd").Field("old_password"), sert_old);
  EXPECT_EQ(find("api/resetPwd").Field("password"), sert_new);
  // Base64 of the four bytes: 1, 2, 3 give AQID, and 250 (binary 11111010) splits into 62 and 32,
  // which are "+" and "g", followed by two padding signs. The "+" also pins the standard alphabet,
  // as the URL variant would write "-".
  EXPECT_EQ(find("api/avatar/upload").Field("file_content"), "AQID+g==");
  // Topics travel as one field, joined by a comma without a space.
  EXPECT_EQ(find("task/notification/subscribe").Field("topics"), "news,sale");
  EXPECT_EQ(find("uploadDeviceId").Field("type"), "2");
  // Not taken from the arguments: the call passes just the id and the type 2.
  EXPECT_EQ(find("uploadDeviceId").Field("notification_status"), "1");
  EXPECT_EQ(find("uploadDeviceId").Field("time_diff"), ZarnSDK::Time()->TimeZone());
}

// Refusals raise their notices in order and send nothing.
TEST_F(UpkeepTest, RefusalsRaiseTheirNoticeAndSendNothing) {
  // Has an acceptable length but a null in the middle, so a length check alone would let it
  // through.
  auto null_entry = Answers(3);
  (*null_entry)[1] = nullptr;
  struct Case {
    const char* name;
    // Decides whether the loop caches an e-mail login before the call.
    bool cached;
    std::function<bool(UserManager&)> start;
    // The complete expected trace; an empty list means the call is refused silently. Rows that
    // break two rules at once pin the order of the checks: two answers without a login give
    // QuestionLenError, not NotLogin, and BindFacebook without module or login gives PluginsNull.
    std::vector<std::string> trace;
  } cases[] = {
      {"BindFacebook without module or login", false, [](UserManager& u) { return u.BindFacebook(); }, {"pop:PluginsNull"}},
      {"BindOriginalGame without login", false, [](UserManager& u) { return u.BindOriginalGame(); }, {"pop:NotLogin"}},
      {"BindOriginal already bound", true, [](UserManager& u) { return u.BindOriginal(); }, {"pop:BeenBind"}},
      {"BindEmail bad format", true, [](UserManager& u) { return u.BindEmail("not-mail"); }, {"pop:EmailFormatError"}},
      {"BindPhoneNo bad format", true, [](UserManager& u) { return u.BindPhoneNo("12345"); }, {"pop:PhoneFormatError"}},
      {"ConfirmQuestionsForUpdate two answers", false, [](UserManager& u) { return u.ConfirmQuestionsForUpdate(Answers(2)); },
       {"pop:QuestionLenError"}},
      {"ConfirmQuestionsForUpdate null list", true, [](UserManager& u) { return u.ConfirmQuestionsForUpdate(nullptr); },
       {"pop:QuestionLenError"}},
      {"ConfirmQuestionsForUpdate null entry", true, [null_entry](UserManager& u) { return u.ConfirmQuestionsForUpdate(null_entry); },
       {"pop:QuestionLenError"}},
      {"ConfirmQuestionsForUpdate without login", false, [](UserManager& u) { return u.ConfirmQuestionsForUpdate(Answers(3)); },
       {"pop:NotLogin"}},
      {"ConfirmQuestionsForVerify one answer", false, [](UserManager& u) { return u.ConfirmQuestionsForVerify("p@example.com", Answers(1)); },
       {"pop:QuestionLenError"}},
      {"ResetPassword bad new", true, [](UserManager& u) { return u.ResetPassword("short", ""); }, {"pop:PasswordFormatError"}},
      {"ResetPassword without login", false, [](UserManager& u) { return u.ResetPassword("NewSecret1", ""); }, {"pop:NotLogin"}},
      {"ResetPassword old of 3 units", true, [](UserManager& u) { return u.ResetPassword("NewSecret1", "abc"); }, {"pop:PasswordFormatError"}},
      {"FindBackPassword nothing recorded", false, [](UserManager& u) { return u.FindBackPassword("NewSecret1"); }, {"pop:SystemError"}},
      {"FindBackPassword bad password", false, [](UserManager& u) { return u.FindBackPassword("x"); }, {"pop:PasswordFormatError"}},
      {"SendVerifyFindBackPassword bad mail", false,
       [](UserManager& u) { return u.SendVerifyFindBackPassword(AccountType::Email, "nope"); }, {"pop:EmailFormatError"}},
      {"SendVerifyFindBackPassword bad phone", false,
       [](UserManager& u) { return u.SendVerifyFindBackPassword(AccountType::Phone, "44-12"); }, {"pop:PhoneFormatError"}},
      {"SendVerifyFindBackPassword other type", false,
       [](UserManager& u) { return u.SendVerifyFindBackPassword(AccountType::Guest, "x"); }, {}},
      {"DeleteAccount without login", false, [](UserManager& u) { return u.DeleteAccount(); }, {"pop:NotLogin"}},
      {"UploadRegistrationId without login", false, [](UserManager& u) { return u.UploadRegistrationId("rid", 2); }, {"pop:NotLogin"}},
      {"Subscribe without login", false, [](UserManager& u) { return u.Subscribe({"a"}, nullptr); }, {"pop:NotLogin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Login and recorded flow are both reset, so a row cannot pass or fail because of what an
    // earlier one left. "FindBackPassword nothing recorded" depends on the empty flow.
    user->ClearLoginInfo();
    op() = OpreateInfo();
    if (c.cached) {
      auto login = MakeLogin(AccountType::Email);
      login->UpdateSocialInfo(AccountType::Google, "g-1", "");
      Cache(login);
    }
    transport->sent.clear();
    Take();
    EXPECT_FALSE(c.start(*user));
    EXPECT_THAT(Take(), ElementsAreArray(c.trace));
    // Gives a wrongly queued request the chance to go out, so that the empty list below means
    // something.
    Step();
    EXPECT_THAT(transport->sent, IsEmpty());
    EXPECT_FALSE(user->IsBusying());
  }
}

// Phone and e-mail binding take two requests: the first call asks for a code, then FinishVerify
// routes the user's code into the bind request. Facebook binding needs no code; the module's login
// report leads to the bind.
TEST_F(UpkeepTest, BindAnswersUpdateTheCachedLogin) {
  auto fb = AddModule(AccountType::Facebook, "facebook");
  Restart();
  // Phone: dialling code and number.
  CacheLogin();
  ASSERT_TRUE(user->BindPhoneNo("44-7700900123"));
  Step();
  // The action follows the recorded process, which BindPhoneNo has set to Bind by the time the
  // code is requested.
  EXPECT_EQ(transport->sent[0].Field("action"), "bind");
  ASSERT_TRUE(user->FinishVerify(AccountType::Phone, "246810"));
  Step();
  // Filtered by path because the code request is in the sent list too.
  auto bind = transport->To("api/bindAccount");
  ASSERT_EQ(bind.size(), 1u);
  EXPECT_THAT(FieldNames(bind[0]),
              ElementsAre("appid", "game_open_id", "access_token", "account_type", "account", "check_token", "device_id", "social_email"));
  // The user's code goes along as check_token; binding makes no separate request to check it.
  EXPECT_EQ(bind[0].Field("check_token"), "246810");
  // A successful answer splits "44-7700900123" at the dash into the numeric dialling code and the
  // rest.
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->idd, 44);
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->phone_number, "7700900123");

  // E-mail.
  ASSERT_TRUE(user->BindEmail("new@example.com"));
  Step();
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  Step();
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->email, "new@example.com");

  // Social, twice: one entry, refreshed.
  for (const char* mail : {"fb1@example.com", "fb2@example.com"}) {
    user->GetLoginInfo()->data->user_social_list = nullptr;
    if (std::string(mail) == "fb2@example.com") user->GetLoginInfo()->UpdateSocialInfo(AccountType::Facebook, "fb-id", "fb1@example.com");
    Take();
    if (std::string(mail) == "fb1@example.com") {
      ASSERT_TRUE(user->BindFacebook());
      EXPECT_EQ(fb->logins, 1);
      EXPECT_THAT(Take(), ElementsAre("busy:on:ThirdLogin"));
      // Plays the module's part: the reported id, token and mail continue the bind begun by
      // BindFacebook().
      fb->Report(true, "fb-id", "fb-token", mail);
    } else {
      // Already bound: refused; a further bind answer for the same type still leaves one entry.
      EXPECT_FALSE(user->BindFacebook());
      EXPECT_THAT(Take(), ElementsAre("pop:BeenBind"));
      // The refused call does not start a flow, so the process is set by hand before the login
      // result is fed in directly.
      op().process = ProcessType::Bind;
      user->OnInternalLoginResult(AccountType::Facebook, true, "fb-id", "fb-token", mail, nullptr);
    }
    Step();
    auto list = user->GetLoginInfo()->data->user_social_list;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(user->GetLoginInfo()->GetSocialInfo(AccountType::Facebook)->social_email, mail);
  }
  EXPECT_FALSE(log().Contains("fb-token"));
}

// FinishVerify leaves the address and code of a bind in the recorded flow, and a following
// FindBackPassword sends exactly those.
TEST_F(UpkeepTest, RecoveryAfterAnEmailBindSendsThatEmailAndCode) {
  CacheLogin();
  ASSERT_TRUE(user->BindEmail("bound@example.com"));
  Step();
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "135790"));
  Step();
  transport->sent.clear();
  ASSERT_TRUE(user->FindBackPassword("NewSecret1"));
  Step();
  auto sent = transport->To("api/findBackPassword");
  ASSERT_EQ(sent.size(), 1u);
  // The Email account type goes out as its number.
  EXPECT_EQ(sent[0].Field("account_type"), "1");
  EXPECT_EQ(sent[0].Field("account"), "bound@example.com");
  EXPECT_EQ(sent[0].Field("auth_code"), "135790");
  EXPECT_EQ(sent[0].Field("password"), *Encrypter::Sert("NewSecret1"));
}

TEST_F(UpkeepTest, SecurityCheckKeepsItsRecoveryCodeOutOfTheLog) {
  auto cfg = TestConfig();
  // With verbose logging on, results are written to the log, so the checks for missing secrets
  // have something to search.
  cfg->VerboseLog = true;
  Restart(cfg);
  // The recovery code arrives in the message of a successful answer, which is why logging that
  // result needs care.
  transport->Script("api/security/check", Answer::Ok(ResultJson(true, 200, "rc-code-secret")));
  ASSERT_TRUE(user->ConfirmQuestionsForVerify("p@example.com", Answers(2)));
  Step();
  // A successful check fills the whole record that FindBackPassword reads: code, account and type.
  EXPECT_EQ(op().auth_code, "rc-code-secret");
  EXPECT_EQ(op().account, "p@example.com");
  EXPECT_EQ(op().account_type, AccountType::Email);
  // Proves that the result was logged at all; without it the two checks below would also pass on
  // an empty log.
  EXPECT_TRUE(log().Contains("WebServer.Result"));
  EXPECT_FALSE(log().Contains("rc-code-secret"));
  EXPECT_FALSE(log().Contains("answer-1"));
  // The questions of the logged-in account come back with its current answers.
  CacheLogin();
  // Cleared so that the WebServer.Result check further down cannot match the line of the earlier
  // request.
  log().Clear();
  // Both lists alternate id and text: security_list pairs "1" with "Pet?", and user_security_list
  // pairs "1" with the current answer.
  transport->Script("api/security/user/questions",
                    Answer::Ok(R"({"success":true,"error":200,"message":"","data":{"security_list":["1","Pet?","2","School?"],)"
                               R"("user_security_list":["1","current-answer-secret"]}})"));
  ASSERT_TRUE(user->GetQuestionsForUpdate());
  Step();
  EXPECT_TRUE(log().Contains("WebServer.Result:[QuestionInfo:"));
  EXPECT_FALSE(log().Contains("current-answer-secret"));
  // The recovery then uses that code.
  transport->sent.clear();
  // The question request in between must not disturb the recorded code and account.
  ASSERT_TRUE(user->FindBackPassword("NewSecret1"));
  Step();
  EXPECT_EQ(transport->sent.at(0).Field("auth_code"), "rc-code-secret");
  EXPECT_EQ(transport->sent.at(0).Field("account"), "p@example.com");
}

TEST_F(UpkeepTest, UsabilityCheckAndTopicsTurnANetworkFailureIntoANotice) {
  CacheLogin();
  std::vector<std::string> calls;
  int ends = 0;
  auto usable = [&](bool ok, const std::string& v) { calls.push_back(fmt::format("usable:{}:{}", ok, v)); };
  auto topics = [&](bool ok, const std::vector<std::string>& t) { calls.push_back(fmt::format("topics:{}:{}", ok, t.size())); };

  transport->SetDefault(Answer::Fail());
  ASSERT_TRUE(user->CheckUsable("x@example.com", usable, false));
  // Accepted although the usability check is still unanswered: that one ran without the busy
  // state, and subscriptions do not switch it either.
  ASSERT_TRUE(user->Subscribe({"a", "b"}, topics, [&] { ++ends; }));
  ASSERT_TRUE(user->Unsubscribe({"a"}, topics, [&] { ++ends; }));
  for (int i = 0; i < 6; ++i) Step();  // past the retries
  // One notice for each operation, not one for each attempt, even though failed requests are
  // retried.
  EXPECT_THAT(Take(), ElementsAre("pop:NoNetwork", "pop:NoNetwork", "pop:NoNetwork"));
  // A network failure skips the result callbacks but still runs the end callbacks, so a caller can
  // finish its waiting state.
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_EQ(ends, 2);

  // A refused answer reaches the callbacks; a throwing callback is logged.
  transport->SetDefault(Answer::Ok(ResultJson(false, 405, "taken")));
  ASSERT_TRUE(user->CheckUsable("x@example.com", usable, false));
  ASSERT_TRUE(user->Subscribe({"a", "b"}, topics, [&] { ++ends; }));
  // The third argument is true here, so this is the one call of the four that switches the busy
  // state.
  ASSERT_TRUE(user->CheckUsable("y@example.com", [](bool, const std::string&) { throw std::runtime_error("boom"); }, true));
  ASSERT_TRUE(user->Unsubscribe({"a"}, [](bool, const std::vector<std::string>&) { throw std::runtime_error("bang"); }));
  EXPECT_THAT(Take(), ElementsAre("busy:on:CheckUsable"));
  Step();
  // The topics callback gets the two requested topics even though the answer was a refusal.
  EXPECT_THAT(calls, ElementsAre("usable:false:x@example.com", "topics:false:2"));
  EXPECT_EQ(ends, 3);
  // The busy state is released although the callback threw.
  EXPECT_THAT(Take(), ElementsAre("busy:off:CheckUsable"));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User.CheckUseabe callback error:boom"));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User.Unsubscribe callback error:bang"));
}

TEST_F(UpkeepTest, UsabilityCheckWithoutCoverRunsWhileBusy) {
  ASSERT_TRUE(user->GetQuestionsForVerify("p@example.com"));
  // Drops the busy entry of the question request, which stays unanswered and keeps the manager
  // busy for the calls below.
  Take();
  EXPECT_TRUE(user->CheckUsable("x@example.com", nullptr, false));
  EXPECT_FALSE(user->GetQuestionsForUpdate());  // busy: refused by the guard, without a notice
  EXPECT_THAT(Take(), IsEmpty());
  Step();
  EXPECT_EQ(transport->To("api/checkAccountUnique").size(), 1u);
}

TEST_F(UpkeepTest, RegistrationIdUploadUpdatesTheUserAndKeepsItOutOfTheLog) {
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  Restart(cfg);
  CacheLogin();
  // Sent while another operation is busy, without touching the busy state.
  ASSERT_TRUE(user->GetQuestionsForVerify("p@example.com"));
  Take();
  ASSERT_TRUE(user->UploadRegistrationId("rid-xyz-secret", 2));
  EXPECT_THAT(Take(), IsEmpty());
  Step();
  // One Step() answers both requests. The upload adds neither a busy entry nor an event of its
  // own.
  EXPECT_THAT(Take(), ElementsAre("busy:off:GetQuestions", "questions:ok:200"));
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->notify_id, "rid-xyz-secret");
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ZarnSDK.User.UploadRegistrationId success:"));
  EXPECT_FALSE(log().Contains("rid-xyz-secret"));

  // A refusal must leave the stored id alone; overwriting notify_id before looking at the result
  // would show as rid-other below.
  transport->Script("uploadDeviceId", Answer::Ok(ResultJson(false, 401, "token expired")));
  ASSERT_TRUE(user->UploadRegistrationId("rid-other", 2));
  Step();
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->notify_id, "rid-xyz-secret");
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User.UploadRegistrationId failed:401, token expired"));
}

TEST_F(UpkeepTest, DeletionClearsTheCachedLoginWhicheverAccountWent) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    CacheLogin();
    // Set by hand so that the deletion has a flag to clear.
    ZarnSDK::Runtime()->set_IsLogin(true);
    transport->SetDefault(Answer::Ok(ResultJson(ok, ok ? 200 : 404)));
    ASSERT_TRUE(user->DeleteAccount(AccountType::Email, "other@example.com"));
    Step();
    // With ok false (404) login and flag stay; with ok true (200) both go.
    EXPECT_EQ(static_cast<bool>(user->GetLoginInfo()), !ok);
    EXPECT_EQ(ZarnSDK::Runtime()->IsLogin(), !ok);
  }
}

TEST_F(UpkeepTest, TranslationsAreFetchedOnceAndKeepTheAnswersRegionOrder) {
  // With translations present the call is refused without a notice, a busy entry or a request.
  ZarnSDK::Runtime()->set_HasTranslateInfo(true);
  EXPECT_FALSE(user->GetMultilingual());
  Step();
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(transport->sent, IsEmpty());

  ZarnSDK::Runtime()->set_HasTranslateInfo(false);
  // A failed fetch must leave the flag off, or the retry below would be refused.
  transport->SetDefault(Answer::Ok(R"({"success":false,"error":500,"message":"down"})"));
  ASSERT_TRUE(user->GetMultilingual());
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:MultLanguage", "busy:off:MultLanguage", "multilingual:fail:500"));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "ZarnSDK.User.GetMultilingual failed:500, down"));

  // The United Kingdom comes first although sorting by dialling code (1 before 44), name or iso2
  // would put Canada first, so reordering of any of these kinds is noticed.
  transport->SetDefault(Answer::Ok(R"({"success":true,"error":200,"message":"","data":{"country_list":[)"
                               R"({"idd":44,"name":"United Kingdom","iso2":"GB","regex":""},{"idd":1,"name":"Canada","iso2":"CA","regex":""}],)"
                               R"("language_list":["hello","Hello"]}})"));
  ASSERT_TRUE(user->GetMultilingual());
  Step();
  EXPECT_THAT(Take(), ElementsAre("busy:on:MultLanguage", "busy:off:MultLanguage", "multilingual:ok:200"));
  auto regions = ZarnSDK::Runtime()->RegionInfos();
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->size(), 2u);
  EXPECT_EQ((*regions)[0]->iso2, "GB");
  EXPECT_EQ((*regions)[1]->iso2, "CA");
  EXPECT_TRUE(ZarnSDK::Runtime()->HasTranslateInfo());
  // The successful answer set the flag, so a second fetch is refused.
  EXPECT_FALSE(user->GetMultilingual());
}

TEST_F(UpkeepTest, BindAnswerAfterTheLoginWentChangesNothing) {
  CacheLogin();
  ASSERT_TRUE(user->BindEmail("new@example.com"));
  Step();
  ASSERT_TRUE(user->FinishVerify(AccountType::Email, "246810"));
  // Logout is accepted while the bind request is still waiting for its answer.
  ASSERT_TRUE(user->Logout());
  Take();
  Step();
  // The late answer still ends the busy state and raises its event, but it finds no login to
  // update and must not bring one back.
  EXPECT_THAT(Take(), ElementsAre("busy:off:Bind", "bind:ok:200"));
  EXPECT_FALSE(user->GetLoginInfo());
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
