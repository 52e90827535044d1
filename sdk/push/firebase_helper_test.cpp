/*
 * Runs the push module inside a whole SDK, against a messaging SDK whose answers are scripted and
 * a transport that records requests. A test scripts any special answer first, then calls Start,
 * which builds the SDK while the messaging worker is held, and then Settle, which releases the
 * answers and runs the frames that handle them. Table tests call Fresh before each case, because
 * the SDK, the tracer and the messaging SDK keep state between cases. Checks read the events
 * collected by the fixture, the requests sent and the log.
 */
#include "sdk/push/firebase_helper.h"

#include <thread>

#include "platform/services/cloud_messaging.h"
#include "sdk/core/runtime_info.h"
#include "sdk/testing/user_test_support.h"
#include "sdk/trace/trace_manager.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using services::CloudMessaging;
using services::RemoteMessage;
using Op = CloudMessaging::Operation;
using Script = CloudMessaging::Script;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Extras = std::vector<std::pair<std::string, std::string>>;

class FirebaseHelperTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // The messaging SDK and the tracer are global, so scripts, listeners and backends from an
    // earlier test would otherwise carry over.
    CloudMessaging::Reset();
    TraceManager::ResetInstance();
  }
  void TearDown() override {
    UserTest::TearDown();
    TraceManager::ResetInstance();
  }

  static std::shared_ptr<ZarnConfig> PushConfig(bool push = true) {
    auto cfg = TestConfig();
    cfg->UseFirebasePush = push;
    // Many of the expected lines are written only when verbose logging is on.
    cfg->VerboseLog = true;
    return cfg;
  }

  // The SDK inited with the module built; the messaging SDK's answers wait for Settle. The log
  // keeps what the module's construction wrote.
  void Start(bool push = true) {
    // Held before the SDK is built, because the module's constructor already asks for the
    // dependency check. No answer can then arrive before the handlers below are attached, so
    // `inited` misses no event.
    CloudMessaging::Get().HoldWorker(true);
    config = PushConfig(push);
    sdk = MakeSdk(config);
    ZarnSDK::Initialize();
    Step();
    ASSERT_TRUE(ZarnSDK::IsInited());
    user = ZarnSDK::User();
    Step();  // the location request
    // Drops the requests made during start, so later checks see just what the test itself caused.
    transport->sent.clear();
    auto list = ZarnSDK::GetInterfaceInstance<FirebaseHelper>();
    ASSERT_TRUE(list && list->size() == 1);
    helper = list->front();
    fb = std::dynamic_pointer_cast<FirebaseHelper::FirebasePush>(helper->Create());
    // Null when push is off, as Create then returns null. Tests that start without push must not
    // use `fb`.
    if (fb) {
      fb->OnMessageReceived += [this](const std::shared_ptr<MessageData>& m) { received.push_back(m); };
      fb->OnInited += [this] { ++inited; };
    }
  }
  // Lets the messaging SDK answer and the main thread handle every answer.
  void Settle() {
    auto& m = CloudMessaging::Get();
    m.HoldWorker(false);
    // Answers come in a chain, and each round carries it one link further: the worker finishes,
    // then a frame runs what it posted. The dependency answer is handled in one round, and the
    // token and permission requests it starts are answered in the next. The remaining rounds leave
    // room for work that follows from those.
    for (int i = 0; i < 4; ++i) {
      m.WaitIdle();
      Step();
    }
  }
  // A fresh SDK and a fresh messaging SDK for the next case of a table.
  void Fresh() {
    // The fixture's own references go first, so they do not keep the module alive past the SDK's
    // destruction.
    helper.reset();
    fb.reset();
    received.clear();
    inited = 0;
    user.reset();
    // The first case of a table calls Fresh before any Start, when there is no SDK to destroy.
    if (sdk.alive()) engine::Engine::Get().DestroyImmediate(sdk->owner());
    ZarnSDK::ResetStatics();
    TraceManager::ResetInstance();  // the tracer holds its backends
    // Comes after the SDK and the tracer have let go of the module, whose destructor still calls
    // the messaging SDK to remove its listeners.
    CloudMessaging::Reset();
    // A warning left by the previous case could otherwise satisfy the check of the next one.
    log().Clear();
  }
  // Returns after the message has been handled on the main thread, so callers can check the result
  // at once.
  void Deliver(RemoteMessage message) {
    CloudMessaging::Get().DeliverMessage(std::move(message));
    Settle();
  }
  void Login(const std::string& notify_id) {
    std::string body = LoginJson(1, "open-1", "tok-1");
    // Inserts the field just before "email" in the answer: "old-token" gives
    // "notify_id":"old-token", followed by the email field. An empty id leaves the field out.
    if (!notify_id.empty()) body.replace(body.find("\"email\""), 0, fmt::format("\"notify_id\":\"{}\",", notify_id));
    transport->SetDefault(Answer::Ok(body));
    ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
    Step();
    Step();
  }
  std::vector<ScriptedTransport::Sent> Uploads() { return transport->To("uploadDeviceId"); }

  std::shared_ptr<FirebaseHelper> helper;
  std::shared_ptr<FirebaseHelper::FirebasePush> fb;
  // Filled by the handlers that Start attaches. A message stored as the launch message does not
  // show up here.
  std::vector<std::shared_ptr<MessageData>> received;
  int inited = 0;
};

// ---- registration id ----

struct RegistrationCase {
  const char* name;
  bool push;
  // Chooses which of login and token comes first. Either order must lead to the same upload.
  bool login_first;
  std::string notify_id;  // held by the login answer
  // The number of uploads expected in the whole case, so a duplicate fails as well as a missing
  // one.
  size_t uploads;
};

// An upload needs both a login and a token, and whichever comes second sets it off. It is skipped
// when the login answer already holds the same id, and a different id is replaced by one upload.
TEST_F(FirebaseHelperTest, RegistrationIdUploadFollowsLoginAndToken) {
  const RegistrationCase cases[] = {
      {"login then token", true, true, "", 1},
      {"token then login", true, false, "", 1},
      {"token then login holding another id", true, false, "old-token", 1},
      {"equal notify_id", true, false, CloudMessaging::kDefaultToken, 0},
      {"push off", false, true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Start(c.push);
    if (c.login_first) {
      // The messaging worker is still held here, so the login completes while the token is
      // unknown.
      Login(c.notify_id);
      EXPECT_THAT(Uploads(), IsEmpty());  // no token yet
      Settle();
    } else {
      Settle();
      EXPECT_THAT(Uploads(), IsEmpty());  // not logged in
      Login(c.notify_id);
    }
    Step();
    // An assertion rather than an expectation, because the lines below index the first upload.
    ASSERT_EQ(Uploads().size(), c.uploads);
    if (c.uploads) {
      EXPECT_EQ(Uploads()[0].Field("registration_id"), CloudMessaging::kDefaultToken);
      EXPECT_EQ(Uploads()[0].Field("type"), "2");
    }
    if (c.push) {
      ASSERT_TRUE(fb);
      EXPECT_EQ(ZarnSDK::RemotePush(), fb);
      EXPECT_EQ(inited, 1);
      EXPECT_TRUE(fb->IsRegistrationIdValid());
      EXPECT_EQ(fb->RegistrationId(), CloudMessaging::kDefaultToken);
    } else {
      EXPECT_EQ(helper->Create(), nullptr);
      EXPECT_EQ(ZarnSDK::RemotePush(), nullptr);
      EXPECT_EQ(helper->GetTraceName(), "firebase");
      EXPECT_TRUE(helper->runable());  // the trace backend still works
      // With push off the dependency check still runs, but StartPush does not, so no token is
      // requested.
      EXPECT_THAT(CloudMessaging::Get().Calls(), ::testing::Not(::testing::Contains("GetTokenAsync()")));
    }
    // The token is never written to the log.
    EXPECT_EQ(log().All().find(CloudMessaging::kDefaultToken), std::string::npos);
  }
}

// The token event is only logged. Neither the registration id nor the count of OnInited may
// change, and the new value must stay out of the log.
TEST_F(FirebaseHelperTest, ALaterTokenEventKeepsTheFirstToken) {
  Start();
  Settle();
  CloudMessaging::Get().DeliverToken("later-token");
  Settle();
  EXPECT_EQ(fb->RegistrationId(), CloudMessaging::kDefaultToken);
  EXPECT_EQ(inited, 1);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.OnFirebaseTokenReceivedHandler: "));
  EXPECT_EQ(log().All().find("later-token"), std::string::npos);
}

// ---- the messaging SDK's failures ----

struct FailureCase {
  const char* name;
  Op op;
  Script script;
  // Empty when the failure has no warning of its own, as for the permission request; the check is
  // then skipped.
  std::string warning;  // a warning line containing this
  bool token_set;
};

// Covers the three requests the module makes, each failing by its answer or by a throw. A failed
// dependency check stops everything after it, a failed token request leaves push without an id,
// and a failed permission request changes nothing but its log line.
TEST_F(FirebaseHelperTest, FailuresLeaveTheirWarning) {
  const FailureCase cases[] = {
      {"dependencies missing", Op::CheckDependencies, Script::Status(services::DependencyStatus::UnavailableMissing),
       "ZarnSDK.Trace.FirebaseHelper CheckAndFixDependenciesAsync failed:UnavailableMissing", false},
      {"dependency check throws", Op::CheckDependencies, Script::Throw("no play services"),
       "ZarnSDK.Trace.FirebaseHelper CheckAndFixDependenciesAsync failed:no play services", false},
      {"token faulted", Op::GetToken, Script::Fail(),
       "ZarnSDK.Trace.OnFirebaseGetTokenAsyncReceivedHandler failed: iscancel = False, isfault = True", false},
      {"token cancelled", Op::GetToken, Script::Cancel(),
       "ZarnSDK.Trace.OnFirebaseGetTokenAsyncReceivedHandler failed: iscancel = True, isfault = False", false},
      {"empty token", Op::GetToken, Script::Token(""),
       "ZarnSDK.Trace.OnFirebaseGetTokenAsyncReceivedHandler failed: iscancel = False, isfault = False", false},
      {"token request throws", Op::GetToken, Script::Throw(),
       "ZarnSDK.Trace.OnFirebaseGetTokenAsyncReceivedHandler failed: iscancel = False, isfault = True", false},
      {"permission request throws", Op::RequestPermission, Script::Throw(), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Must stand between Fresh, which resets the messaging SDK and its scripts, and Start, whose
    // module construction makes the first request.
    CloudMessaging::Get().ScriptNext(c.op, c.script);
    Start();
    Settle();
    if (!c.warning.empty()) {
      EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, c.warning)) << log().All();
    }
    EXPECT_EQ(fb->IsRegistrationIdValid(), c.token_set);
    EXPECT_EQ(inited, c.token_set ? 1 : 0);
    // Only the dependency check decides this flag, so analytics stays available when the token or
    // the permission request fails.
    const bool runable = c.op != Op::CheckDependencies;
    EXPECT_EQ(helper->runable(), runable);
    EXPECT_EQ(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.FirebaseHelper CheckAndFixDependenciesAsync success."), runable);
    if (runable) {
      // "False" comes from the default task state that StartPush passes on when the permission
      // request throws.
      EXPECT_TRUE(log().Contains(engine::LogLevel::Info, std::string("ZarnSDK.Trace.FirebaseHelper RequestPermissionAsync callback done:") +
                                                             (c.op == Op::RequestPermission ? "False" : "True")));
    }
    // Push is still the SDK's push service; topics wait for a token.
    EXPECT_EQ(ZarnSDK::RemotePush(), fb);
    if (!c.token_set) {
      fb->SetTags({"news"});
      EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Trace.FilebaseHelper.SetTags Error: not inited."));
    }
  }
}

TEST_F(FirebaseHelperTest, ADelayedTokenArrivesWhenReleased) {
  CloudMessaging::Get().ScriptNext(Op::GetToken, Script::Delayed());
  Start();
  Settle();
  EXPECT_FALSE(fb->IsRegistrationIdValid());
  // Shows that the token request was really made and is waiting, so the missing id above is not
  // due to a request that was skipped.
  EXPECT_EQ(CloudMessaging::Get().HeldCount(Op::GetToken), 1u);
  CloudMessaging::Get().Release(Op::GetToken);
  Settle();
  EXPECT_TRUE(fb->IsRegistrationIdValid());
  EXPECT_EQ(inited, 1);
}

// ---- received messages ----

RemoteMessage Message(std::optional<Extras> data, bool notification = true, std::string title = "Hello") {
  // Without `data` the message has no data at all, while an empty list means data that is present
  // but empty. The module treats the two differently.
  RemoteMessage m;
  m.from = "sender-1";
  m.message_id = "mid-1";
  m.link = "https://game.example/open";
  m.data = std::move(data);
  if (notification) m.notification = services::RemoteNotification{"tag-1", std::move(title), "Body text"};
  return m;
}

// While the token is held back, "second" replaces "first" as the launch message and nothing is
// raised. Once the token is in, "third" is raised, and the launch message remains "second".
TEST_F(FirebaseHelperTest, MessagesBeforeTheTokenBecomeTheLaunchMessage) {
  CloudMessaging::Get().ScriptNext(Op::GetToken, Script::Delayed());
  Start();
  Settle();
  Deliver(Message(std::nullopt, true, "first"));
  Deliver(Message(std::nullopt, true, "second"));
  ASSERT_TRUE(fb->GetLaunchMessage());
  EXPECT_EQ(fb->GetLaunchMessage()->title, "second");
  EXPECT_THAT(received, IsEmpty());
  // Storing a launch message does not make it the last message; that one is set when a message is
  // raised.
  EXPECT_FALSE(fb->GetLastMessage());

  CloudMessaging::Get().Release(Op::GetToken);
  Settle();
  Deliver(Message(std::nullopt, true, "third"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->title, "third");
  EXPECT_EQ(fb->GetLastMessage(), received[0]);
  EXPECT_EQ(fb->GetLaunchMessage()->title, "second");
}

struct MessageCase {
  const char* name;
  RemoteMessage message;
  // False for a message that must be dropped without being raised or stored.
  bool raised;
  std::string title, content;
  std::optional<Extras> extras;  // nullopt: null extras
  // Each line must appear somewhere in the log, in no given order. An empty list checks no log
  // line.
  std::vector<std::string> lines;
};

TEST_F(FirebaseHelperTest, MessagesAreCopiedWithTheirData) {
  const MessageCase cases[] = {
      {"notification and data",
       Message(Extras{{"b", "2"}, {"a", "1"}}),
       true,
       "Hello",
       "Body text",
       Extras{{"b", "2"}, {"a", "1"}},
       {"ZarnSDK.Trace.OnFirebaseMessageReceivedHandler: sender-1,mid-1, https://game.example/open",
        "ZarnSDK.Trace.Notification Tag: tag-1", "ZarnSDK.Trace.Notification Title: Hello", "ZarnSDK.Trace.Notification Body:Body text",
        "ZarnSDK.Trace.Notification Data:[PrintData:data={b:2,a:1,}]"}},
      {"reserved key skipped", Message(Extras{{"ovix", "internal"}, {"k", "v"}}), true, "Hello", "Body text", Extras{{"k", "v"}}, {}},
      {"bare", Message(std::nullopt, false), true, "", "", std::nullopt,
       {"ZarnSDK.Trace.Notification Data:[PrintData:data=]",
        "ZarnSDK.Trace.OnFirebaseMessageReceivedHandler Notification is null:[PrintData:data=[RemoteMessage:From=sender-1, MessageId=mid-1, "
        "Link=https://game.example/open]]"}},
      {"empty data", Message(Extras{}, false), true, "", "", Extras{}, {}},
      {"adjust_ key", Message(Extras{{"k", "v"}, {"adjust_purpose", "uninstall"}}), false, "", "", std::nullopt,
       {"ZarnSDK.Trace.FirebaseHelper: Adjust uinstall and reinstall testing message."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Start();
    Settle();
    // A first message gives the dropped case something to compare with: the count must stay at 1
    // and the last message must still be "earlier".
    Deliver(Message(std::nullopt, true, "earlier"));
    // Cleared so that the lines found below come from the message under test.
    log().Clear();
    Deliver(c.message);
    for (const auto& line : c.lines) EXPECT_TRUE(log().Contains(line)) << line << "\n" << log().All();
    if (!c.raised) {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(fb->GetLastMessage()->title, "earlier");
      // The token is set in this test, so a dropped message must not turn up as the launch message
      // either.
      EXPECT_FALSE(fb->GetLaunchMessage());
      continue;
    }
    ASSERT_EQ(received.size(), 2u);
    const auto& m = received[1];
    EXPECT_EQ(m->title, c.title);
    EXPECT_EQ(m->content, c.content);
    // The module fills in just the title, content and extras, so this field keeps its empty
    // default.
    EXPECT_EQ(m->message, "");
    if (c.extras) {
      ASSERT_TRUE(m->extras);
      // Compares as a list, so the pairs must also keep their order: "b" stays before "a".
      EXPECT_EQ(*m->extras, *c.extras);
    } else {
      EXPECT_FALSE(m->extras);
    }
  }
}

// ---- topics ----

TEST_F(FirebaseHelperTest, TopicsAreCheckedBeforeTheAccountService) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    bool subscribe;
    std::string warning;
  };
  // The first three cases must be refused by the module itself, the last two must each produce one
  // request.
  const Case cases[] = {
      {"empty list", {}, true, "ZarnSDK.Trace.FilebaseHelper.SetTags Error: invalid tags."},
      {"empty topic", {"news", ""}, true, "ZarnSDK.Trace.FilebaseHelper.SetTags Error: invalid tags."},
      {"topic with a comma", {"a,b"}, false, "ZarnSDK.Trace.FilebaseHelper.DeleteTags Error: invalid tags."},
      {"subscribe", {"news", "sale"}, true, ""},
      {"unsubscribe", {"news"}, false, ""},
  };
  Start();
  Settle();
  // Logging in with an id equal to the token means no registration upload is due, which keeps that
  // request out of the traffic.
  Login(CloudMessaging::kDefaultToken);
  std::vector<std::string> results;
  // Records each result as success and topic count: subscribing to "news" and "sale" gives
  // "true:2".
  fb->OnTagsOperateResult += [&](bool ok, const std::vector<std::string>& t) { results.push_back(fmt::format("{}:{}", ok, t.size())); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->sent.clear();
    results.clear();
    log().Clear();
    if (c.subscribe)
      fb->SetTags(c.tags);
    else
      fb->DeleteTags(c.tags);
    Step();
    Step();
    if (!c.warning.empty()) {
      EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, c.warning));
      // A refused list leaves a warning only: no request goes out and no result event is raised,
      // so a caller waiting for the event gets none.
      EXPECT_THAT(transport->sent, IsEmpty());
      EXPECT_THAT(results, IsEmpty());
      continue;
    }
    const auto sent = transport->To(c.subscribe ? "task/notification/subscribe" : "task/notification/unsubscribe");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("reg_token"), CloudMessaging::kDefaultToken);
    EXPECT_THAT(results, ElementsAre(fmt::format("true:{}", c.tags.size())));
  }
  fb->GetTags();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Trace.FilebaseHelper.GetTags Error: Not implemented."));
}

// ---- analytics ----

TEST_F(FirebaseHelperTest, TracedEventsReachAnalyticsUnderTheMappedName) {
  // Push is off here, which shows that analytics needs the dependency check but not the push
  // backend.
  Start(false);
  auto map = std::make_shared<StringMap>();
  map->Set("level_up", "fb_level_up");
  map->Set("buy", "fb_purchase");
  helper->SetTraceInfo(map);
  // Before the dependency check answered: nothing is sent.
  helper->LogEvent("level_up", nullptr);
  Settle();
  auto& m = CloudMessaging::Get();
  // The event traced before the check answered is dropped, not queued, so it does not appear after
  // settling either.
  EXPECT_THAT(m.Events(), IsEmpty());

  helper->LogEvent("level_up", std::make_shared<TraceParams>(TraceParams{{"level", 3}, {"win", true}, {"ratio", 0.25}, {"hero", "mage"}}));
  // Empty parameters take the same path as null ones and give an event without a parameter list.
  helper->LogEvent("level_up", std::make_shared<TraceParams>());
  // An event missing from the map is still sent, under an empty name.
  helper->LogEvent("unmapped", nullptr);
  // The price and currency do not reach analytics; the expected event carries just the given "sku"
  // parameter.
  helper->LogPurchaseEvent("buy", 0.99f, "USD", std::make_shared<TraceParams>(TraceParams{{"sku", "gem_1"}}));
  using services::AnalyticsEvent;
  EXPECT_THAT(m.Events(), ElementsAre(AnalyticsEvent{"fb_level_up", {{"level", "3"}, {"win", "True"}, {"ratio", "0.25"}, {"hero", "mage"}}},
                                      AnalyticsEvent{"fb_level_up", {}}, AnalyticsEvent{"", {}}, AnalyticsEvent{"fb_purchase", {{"sku", "gem_1"}}}));
  EXPECT_TRUE(log().Contains("ZarnSDK.Trace.firebase.Report:level_up, fb_level_up"));

  // An analytics call that throws leaves a warning.
  m.ScriptNext(Op::LogEvent, Script::Throw("analytics down"));
  EXPECT_NO_THROW(helper->LogEvent("level_up", nullptr));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Trace.FirebaseHelper LogEvent failed:analytics down"));
}

// ---- threads ----

TEST_F(FirebaseHelperTest, MessagingCompletionsRunInTheNextFramesDrain) {
  Start();
  Settle();
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  // Added beside the fixture's own handler, to record the thread on which the event is raised.
  fb->OnMessageReceived += [&](const std::shared_ptr<MessageData>&) { threads.push_back(std::this_thread::get_id()); };
  // Calls the messaging SDK directly, because Deliver would also run frames and hide the moment
  // between handover and handling.
  CloudMessaging::Get().DeliverMessage(Message(Extras{{"k", "v"}}));
  CloudMessaging::Get().WaitIdle();  // the messaging thread has handed the message over
  // The message is posted by now but no frame has run, so it must not have been raised yet.
  EXPECT_THAT(received, IsEmpty());
  Step();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_THAT(threads, ElementsAre(main_thread));

  // Handed over, then the module goes before the frame: nothing runs.
  CloudMessaging::Get().DeliverMessage(Message(std::nullopt));
  CloudMessaging::Get().WaitIdle();
  // Keeps the push backend alive after Fresh destroys the module, so its last message can still be
  // read.
  auto push = fb;
  Fresh();
  // Runs a frame after the module has gone. Work posted for it finds the weak handle expired and
  // does nothing.
  Step();
  EXPECT_EQ(threads.size(), 1u);
  // The second message had no data and would have left null extras, so extras that are present
  // prove it was not delivered.
  ASSERT_TRUE(push->GetLastMessage()->extras);  // still the first message
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
