/*
 * Drives the push manager through a scripted backend on top of the account client's test fixture.
 * A test sets a token, logs in or asks for topics, calls Step to let requests and answers run,
 * then reads what the scripted transport recorded and which results the push events delivered.
 * Token and login may arrive in either order, and both orders are checked for a single upload.
 */
#include "sdk/push/remote_push_manager.h"

#include "sdk/core/runtime_info.h"
#include "sdk/testing/user_test_support.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A backend whose token the test sets.
class ScriptedPush : public RemotePushManager {
 public:
  void SetToken(const std::string& token) {
    // Stored before SetInited, so the registration id is already readable when the backend reports
    // itself ready.
    token_ = token;
    SetInited();
  }
  std::shared_ptr<MessageData> GetLaunchMessage() override { return nullptr; }
  std::string RegistrationId() override { return token_; }
  bool IsRegistrationIdValid() override { return !token_.empty(); }
  void SetTags(const std::vector<std::string>& p_tags) override { Subscribe(p_tags); }
  void GetTags() override {}
  void DeleteTags(const std::vector<std::string>& p_tags) override { Unsubscribe(p_tags); }
  void Receive(const std::shared_ptr<MessageData>& m) { SendReceiveMessage(m); }

 protected:
  bool IsValid() override { return true; }
  PushToolType PushType() override { return PushToolType::Firebase; }

 private:
  std::string token_;
};

class RemotePushTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // Init must come first: it creates the SDK and `user`, and drops the requests of the SDK's own
    // start.
    Init();
    push = std::make_shared<ScriptedPush>();
    push->Attach();
    push->OnTagsOperateResult += [this](bool ok, const std::vector<std::string>& t) {
      // Keeps the flag and the topic count, so two accepted topics read "ok:2".
      results.push_back(fmt::format("{}:{}", ok ? "ok" : "fail", t.size()));
    };
  }
  std::vector<ScriptedTransport::Sent> Uploads() { return transport->To("uploadDeviceId"); }
  void LoginWith(const std::string& notify_id) {
    auto login = MakeLogin(AccountType::Email);
    login->GetUserInfo()->notify_id = notify_id;
    // Stays the default after the login, so later uploads and topic requests also get this
    // successful body.
    transport->SetDefault(Answer::Ok(LoginJson(1, "open-1", "tok-1")));
    ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
    Step();
    // The answer carries no notify_id, so it is written to the stored record once Step has
    // delivered the login.
    user->GetLoginInfo()->GetUserInfo()->notify_id = notify_id;
  }
  std::shared_ptr<ScriptedPush> push;
  std::vector<std::string> results;
};

TEST_F(RemotePushTest, RegistrationIdIsUploadedOncePerDifference) {
  // Login before the token: nothing; the token then uploads it.
  LoginWith("");
  Step();
  EXPECT_THAT(Uploads(), IsEmpty());
  push->SetToken("tok-A");
  Step();
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].Field("registration_id"), "tok-A");
  EXPECT_EQ(Uploads()[0].Field("type"), "2");
  EXPECT_EQ(user->GetLoginInfo()->GetUserInfo()->notify_id, "tok-A");

  // A relogin whose record holds the id already sends nothing; one holding another id does.
  for (const char* held : {"tok-A", "tok-old"}) {
    SCOPED_TRACE(held);
    transport->sent.clear();
    std::string body = LoginJson(1, "open-1", "tok-2");
    body.replace(body.find("\"email\""), 0, fmt::format("\"notify_id\":\"{}\",", held));
    transport->SetDefault(Answer::Ok(body));
    ASSERT_TRUE(user->LoginAuth());
    Step();
    // Gives an upload started by the login result time to go out, so a count of zero is not merely
    // read too early.
    Step();
    EXPECT_EQ(Uploads().size(), std::string(held) == "tok-A" ? 0u : 1u);
  }
}

TEST_F(RemotePushTest, LoginAfterTheTokenUploadsAndOffStartsNothing) {
  push->SetToken("tok-B");
  Step();
  EXPECT_THAT(Uploads(), IsEmpty());  // not logged in
  LoginWith("");
  Step();
  // The login result reaches the push service before the test's notify_id edit: one upload.
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].Field("registration_id"), "tok-B");
}

TEST_F(RemotePushTest, TopicRequestsClearTheirFlagOnEveryEnd) {
  // No token is set in this test: topic requests are expected to need only the login.
  LoginWith("x");
  transport->sent.clear();
  push->SetTags({"news", "sale"});
  EXPECT_TRUE(push->subscribe_busy());
  push->SetTags({"other"});  // ignored while pending
  Step();
  EXPECT_FALSE(push->subscribe_busy());
  EXPECT_THAT(results, ElementsAre("ok:2"));
  EXPECT_EQ(transport->To("task/notification/subscribe").size(), 1u);

  // A network failure: the notice, and the result (false, topics) with the flag clear.
  transport->SetDefault(Answer::Fail());
  push->DeleteTags({"news"});
  EXPECT_TRUE(push->subscribe_busy());
  // Allows the failure several Steps to be reported, where the answered request above needed one.
  for (int i = 0; i < 6; ++i) Step();
  EXPECT_FALSE(push->subscribe_busy());
  EXPECT_THAT(results, ElementsAre("ok:2", "fail:1"));
  // The trace still holds events from before this failure, so only the presence of the notice is
  // checked.
  EXPECT_THAT(Take(), ::testing::Contains("pop:NoNetwork"));

  // Refused by the account client (no login): flag clear, no result.
  user->ClearLoginInfo();
  push->SetTags({"a"});
  // Checked without a Step: a flag left set by a refusal would make later topic requests be
  // ignored, like "other" above.
  EXPECT_FALSE(push->subscribe_busy());
  EXPECT_THAT(results, ElementsAre("ok:2", "fail:1"));
}

TEST_F(RemotePushTest, ReceivedMessagesBecomeTheLastMessage) {
  EXPECT_FALSE(push->GetLastMessage());
  auto m = std::make_shared<MessageData>();
  m->title = "t";
  std::vector<std::string> got;
  push->OnMessageReceived += [&](const std::shared_ptr<MessageData>& d) { got.push_back(d->title); };
  // No Step follows, so the event and the stored message must both be there when Receive returns.
  push->Receive(m);
  // Compares pointers: the very object received is kept, not a copy.
  EXPECT_EQ(push->GetLastMessage(), m);
  EXPECT_THAT(got, ElementsAre("t"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
