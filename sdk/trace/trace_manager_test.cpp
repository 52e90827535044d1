/*
 * Checks the tracing manager through two recording backends, whose received maps and calls are
 * compared with expected text. The tests cover how the event map is split and matched, which
 * conditions hold events back and in what order they are released, how purchases and null values
 * are passed on, and how the open id follows the account client. A test typically brings up the
 * SDK with InitInert, gives a map and an open id, logs events and reads what the backends
 * recorded. Some change that order on purpose, to log or configure before the init.
 */
#include "sdk/trace/trace_manager.h"

#include <ostream>

#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/local_cache.h"
#include "sdk/testing/trace_test_support.h"

namespace com::zarn::sdk::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Both backends are added in SetUp, ahead of the SDK's creation, so the manager finds them when
// Init asks for the backends.
class TraceManagerTest : public TraceTest {
 protected:
  // Two recording backends behind an inert log-service backend.
  void SetUp() override {
    TraceTest::SetUp();
    firebase = AddBackend("firebase", true, 20);
    adjust = AddBackend("adjust", false, 21);
  }
  void InitInert() {
    CreateSdk(TraceConfig(""));
    Init();
  }
  // Returns what was recorded and empties both lists, so the next check sees new calls only.
  // Firebase's calls come first whatever the real order, so the result shows order within one
  // backend, not between the two.
  std::vector<std::string> Calls() {
    std::vector<std::string> out = firebase->calls;
    out.insert(out.end(), adjust->calls.begin(), adjust->calls.end());
    firebase->calls.clear();
    adjust->calls.clear();
    return out;
  }

  std::shared_ptr<RecordingBackend> firebase;
  std::shared_ptr<RecordingBackend> adjust;
};

// ---- the event map ----

struct MapCase {
  const char* name;
  std::string csv;
  // Compared with Keys() in line order, including empty and repeated keys.
  std::vector<std::string> keys;
  // Null: the backend was given no map.
  std::optional<Pairs> firebase;
  std::optional<Pairs> adjust;
};

// Runs each text through SetConfig and checks the keys and both maps. In "no quoting or trimming",
// " firebase" keeps its leading space and matches no backend, while "y,z" in quotes is cut at its
// comma, leaving adjust the cell with the opening quote and y. In "header only" no event line
// follows, so there are no keys, yet both matched backends still get an empty map.
TEST_F(TraceManagerTest, EventMapLinesCellsAndHeader) {
  const std::vector<MapCase> cases = {
      {"suffix and case", "Key,FIREBASE(ANDROID),Adjust\nlogin,fb_login,adj_login",
       {"login"}, Pairs{{"login", "fb_login"}}, Pairs{{"login", "adj_login"}}},
      {"another platform's suffix and unknown names",
       "key,firebase(ios),adjust,facebook,zarnx\nlogin,fb,adj,face,z",
       {"login"}, std::nullopt, Pairs{{"login", "adj"}}},
      {"the key column's title names nothing", "firebase,adjust\nlogin,adj_login",
       {"login"}, std::nullopt, Pairs{{"login", "adj_login"}}},
      {"short lines", "key,firebase,adjust\nlogin,fb_login\nlevel,fb_level,adj_level\nsolo",
       {"login", "level", "solo"}, Pairs{{"login", "fb_login"}, {"level", "fb_level"}}, Pairs{{"level", "adj_level"}}},
      {"empty cells and keys", "key,firebase,adjust\n,orphan,orphan\nlogin,,adj_login\n\nlevel,fb_level,",
       {"", "login", "", "level"}, Pairs{{"level", "fb_level"}}, Pairs{{"login", "adj_login"}}},
      {"CR LF, and a lone CR is text", "key,firebase\r\nlogin,fb_login\r\nlevel,fb\rlevel\r",
       {"login", "level"}, Pairs{{"login", "fb_login"}, {"level", "fb\rlevel\r"}}, std::nullopt},
      {"trailing newline", "key,firebase\nlogin,fb_login\n",
       {"login", ""}, Pairs{{"login", "fb_login"}}, std::nullopt},
      {"no quoting or trimming", "key, firebase,adjust\n\"a\", x ,\"y,z\"",
       {"\"a\""}, std::nullopt, Pairs{{"\"a\"", "\"y"}}},
      {"a duplicated column: the later one is the map", "key,firebase,adjust,FireBase\nlogin,first,adj,second\nlevel,only_first,,",
       {"login", "level"}, Pairs{{"login", "second"}}, Pairs{{"login", "adj"}}},
      {"a duplicated key: the later line wins", "key,firebase\nlogin,first\nlevel,lv\nlogin,second",
       {"login", "level", "login"}, Pairs{{"login", "second"}, {"level", "lv"}}, std::nullopt},
      {"header only", "key,firebase,adjust", {}, Pairs{}, Pairs{}},
  };
  InitInert();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One manager serves the whole table, so the recorded maps are cleared for each case;
    // otherwise a map from an earlier case would hide that a backend got none in this one.
    firebase->maps.clear();
    adjust->maps.clear();
    Tracer()->SetConfig(c.csv);
    EXPECT_THAT(Tracer()->Keys(), ElementsAreArray(c.keys));
    if (c.firebase) {
      ASSERT_FALSE(firebase->maps.empty());
      // The order of entries counts as well. In the duplicated key case login is set twice but
      // stays ahead of level, with the later name. In the duplicated column case level is absent,
      // since the later column's map replaces the first instead of adding to it.
      EXPECT_THAT(firebase->Map(), ElementsAreArray(*c.firebase));
    } else {
      EXPECT_THAT(firebase->maps, IsEmpty());
    }
    if (c.adjust) {
      ASSERT_FALSE(adjust->maps.empty());
      EXPECT_THAT(adjust->Map(), ElementsAreArray(*c.adjust));
    } else {
      EXPECT_THAT(adjust->maps, IsEmpty());
    }
  }
}

// The logged length counts map entries, not lines: the level line has an empty adjust cell, so
// adjust logs 1 and firebase 2.
TEST_F(TraceManagerTest, AppliedMapIsLoggedPerBackendAndEmptyTextIsRefused) {
  InitInert();
  Tracer()->SetConfig("key,adjust,firebase\nlogin,a,b\nlevel,,c\n");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.SetTraceInfo: adjust, len = 1"));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.SetTraceInfo: firebase, len = 2"));

  Tracer()->SetConfig("");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.Trace.SetTraceInfo error: p_csv is nil or empty!"));
  // The refused text changed nothing. The third key is "" because the applied text ended in a
  // newline.
  EXPECT_THAT(Tracer()->Keys(), ElementsAre("login", "level", ""));
  EXPECT_THAT(firebase->Map(), ElementsAre(Pairs::value_type{"login", "b"}, Pairs::value_type{"level", "c"}));

  // A refused text before anything was applied leaves the events waiting.
  TraceManager::ResetInstance();
  // The SDK is already up, so the new manager takes its backends at once. With the open id set
  // below, the map is the one condition still unmet, and the event has to stay queued.
  Tracer()->SetConfig("");
  Tracer()->SetOpenId("player");
  Tracer()->LogEvent("login", nullptr);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Tracer()->waiting_count(), 1u);
}

// ---- readiness ----

enum class Ready { Init, Map, OpenId };

// Lets a failure message show the order under test in words.
std::ostream& operator<<(std::ostream& os, Ready r) {
  return os << (r == Ready::Init ? "init" : r == Ready::Map ? "map" : "open id");
}

// The parameter is the order in which the three conditions are met.
class TraceReadinessTest : public TraceManagerTest, public ::testing::WithParamInterface<std::vector<Ready>> {
 protected:
  // Meets one condition. In the map, e2 has an empty adjust cell, so that event should reach
  // firebase alone.
  void Make(Ready r) {
    switch (r) {
      case Ready::Init: Init(); break;
      case Ready::Map: Tracer()->SetConfig("key,firebase,adjust\ne1,F1,A1\ne2,F2,\ne3,F3,A3"); break;
      case Ready::OpenId: Tracer()->SetOpenId("player-1"); break;
    }
  }
};

// Logs one event before each step, so e1 is queued with no condition met, e2 with one and e3 with
// two. The last step must then release the three in the order they were logged.
TEST_P(TraceReadinessTest, QueuedEventsArriveOnceInOrderWhenTheLastConditionHolds) {
  const std::vector<Ready>& order = GetParam();
  CreateSdk(TraceConfig(""));
  // A map given before init is replaced by a later one given before init.
  if (order[0] == Ready::Map) Tracer()->SetConfig("key,firebase\ne1,stale");
  for (size_t i = 0; i < order.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    Tracer()->LogEvent("e" + std::to_string(n), std::make_shared<TraceParams>(TraceParams{{"n", n}}));
    // Checked ahead of the step, so it also holds for the last round, where two of the three
    // conditions are met.
    EXPECT_FALSE(Tracer()->IsSendable());
    EXPECT_THAT(Calls(), IsEmpty());
    Make(order[i]);
  }
  EXPECT_TRUE(Tracer()->IsSendable());
  // F1 rather than "stale" shows that the later of two maps given before the init was applied.
  EXPECT_THAT(firebase->calls, ElementsAre("firebase:e1>F1[n=1]", "firebase:e2>F2[n=2]", "firebase:e3>F3[n=3]"));
  EXPECT_THAT(adjust->calls, ElementsAre("adjust:e1>A1[n=1]", "adjust:e3>A3[n=3]"));
  EXPECT_EQ(Tracer()->waiting_count(), 0u);
  // OnSdkInited must reach a backend once, whichever condition came last.
  EXPECT_EQ(firebase->inited, 1);
  // The result is dropped on purpose: the call empties the records before the next check.
  Calls();
  // Once sendable, an event goes out at once; a key no backend maps goes nowhere.
  Tracer()->LogEvent("e2", nullptr);
  Tracer()->LogEvent("unknown", nullptr);
  EXPECT_THAT(Calls(), ElementsAre("firebase:e2>F2[(null)]"));
}

// Three orders, so that each condition is the last one in turn.
INSTANTIATE_TEST_SUITE_P(Orders, TraceReadinessTest,
                         ::testing::Values(std::vector<Ready>{Ready::Map, Ready::OpenId, Ready::Init},
                                           std::vector<Ready>{Ready::Init, Ready::OpenId, Ready::Map},
                                           std::vector<Ready>{Ready::Map, Ready::Init, Ready::OpenId}),
                         [](const auto& info) {
                           // The test name comes from the last step, so two orders ending in the
                           // same step would clash.
                           switch (info.param.back()) {
                             case Ready::Init: return std::string("InitLast");
                             case Ready::Map: return std::string("MapLast");
                             default: return std::string("OpenIdLast");
                           }
                         });

// The handler runs inside SetOpenId, after the id is stored but before that method drains the
// queue. Logging c finds a and b still waiting, so c is appended and the three leave in order from
// within the handler.
TEST_F(TraceManagerTest, EventsLoggedWhileTheWaitingListIsSentGoBehindIt) {
  InitInert();
  Tracer()->SetConfig("key,adjust\na,A\nb,B\nc,C");
  Tracer()->LogEvent("a", nullptr);
  Tracer()->LogEvent("b", nullptr);
  bool logged = false;
  Tracer()->OnOpenIdChanged += [&] {
    // Limits the handler to one event, however often the id changes.
    if (logged) return;
    logged = true;
    TraceManager::Instance()->LogEvent("c", nullptr);
  };
  Tracer()->SetOpenId("player");
  EXPECT_THAT(adjust->calls, ElementsAre("adjust:a>A[(null)]", "adjust:b>B[(null)]", "adjust:c>C[(null)]"));
}

// ---- purchases and parameters ----

TEST_F(TraceManagerTest, PurchaseAmountsZeroAndUpArePurchasesNegativeArePlainEvents) {
  // The map and the open id are set first, so each purchase is sent inside the LogPurchaseEvent
  // call and can be read straight after it.
  InitInert();
  Tracer()->SetConfig("key,firebase,adjust\nbuy,fb_buy,adj_buy");
  Tracer()->SetOpenId("player");
  struct Case {
    float amount;
    const char* firebase;
    const char* adjust;
  };
  // Zero is the boundary: 0 and 5 take the purchase path, where firebase records amount and
  // currency, while -1 becomes a plain event and loses both. The adjust text is the same in the
  // three cases, so firebase's record is what tells the paths apart.
  for (const Case& c : {Case{0.0f, "firebase:buy>fb_buy$0 USD[item=gem]", "adjust:buy>adj_buy[item=gem]"},
                        Case{-1.0f, "firebase:buy>fb_buy[item=gem]", "adjust:buy>adj_buy[item=gem]"},
                        Case{5.0f, "firebase:buy>fb_buy$5 USD[item=gem]", "adjust:buy>adj_buy[item=gem]"}}) {
    SCOPED_TRACE(c.amount);
    Tracer()->LogPurchaseEvent("buy", c.amount, "USD", std::make_shared<TraceParams>(TraceParams{{"item", "gem"}}));
    EXPECT_THAT(Calls(), ElementsAre(c.firebase, c.adjust));
  }
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.LogPurchaseEvent:buy"));
}

// Nulls are replaced when the event is logged, not when it is sent, so the change shows in the
// caller's dictionary while the event still waits.
TEST_F(TraceManagerTest, NullValuesBecomeEmptyTextInTheCallersDictionaryInPlace) {
  InitInert();
  Tracer()->SetConfig("key,adjust\nlevel,lv");
  // Covers two forms of null, a nullptr and a null character pointer; both must end up as empty
  // text.
  auto params = std::make_shared<TraceParams>(TraceParams{{"a", 1}, {"b", nullptr}, {"c", "x"}, {"d", static_cast<const char*>(nullptr)}});
  Tracer()->LogEvent("level", params);  // queued: no open id yet
  EXPECT_EQ(ParamsText(params), "a=1 b= c=x d=");
  EXPECT_FALSE((*params->Find("b")).IsNull());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "Null value:b"));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "Null value:d"));
  // One warning per null key, b and d, plus the summary line.
  EXPECT_EQ(log().Count(engine::LogLevel::Warning), 3u);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "Null found in passed in parameter when LogEvent."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.LogEvent:level"));
  // The queued event is the caller's dictionary: its state at send time goes out.
  params->Set("e", true);
  // Sends the queued event. The e entry was added after logging and still goes out, because the
  // queue shares the dictionary.
  Tracer()->SetOpenId("player");
  EXPECT_THAT(adjust->calls, ElementsAre("adjust:level>lv[a=1 b= c=x d= e=True]"));

  // Cleared so that earlier warnings cannot satisfy the checks below.
  log().Clear();
  Tracer()->LogPurchaseEvent("level", 1.0f, "USD", std::make_shared<TraceParams>(TraceParams{{"x", nullptr}}));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "Null found in passed in parameter when LogPurchaseEvent."));
  log().Clear();
  // A zero is a value, not a null, so no warning may appear.
  Tracer()->LogEvent("level", std::make_shared<TraceParams>(TraceParams{{"x", 0}}));
  EXPECT_EQ(log().Count(engine::LogLevel::Warning), 0u);
}

// ---- open id ----

TEST_F(TraceManagerTest, OpenIdChangeFiresOnlyOnARealChange) {
  InitInert();
  int fired = 0;
  Tracer()->OnOpenIdChanged += [&] { ++fired; };
  Tracer()->SetOpenId("a");
  Tracer()->SetOpenId("a");
  Tracer()->SetOpenId("A");
  Tracer()->SetOpenId("");
  // The starting id is empty, so "a", "A" and "" are three changes. The repeated "a" is not one,
  // and the comparison is case-sensitive.
  EXPECT_EQ(fired, 3);
  Tracer()->SetDeviceToOpenId();
  EXPECT_EQ(Tracer()->OpenId(), ClientHelper::GetDeviceId());
  EXPECT_FALSE(Tracer()->OpenId().empty());
}

// Walks one manager through login, logout, device id, a refused login and deletion, with the map
// already applied, so the open id alone decides whether events go out.
TEST_F(TraceManagerTest, OpenIdFollowsTheAccountClient) {
  InitInert();
  auto user = ZarnSDK::User();
  ASSERT_TRUE(user);
  Tracer()->SetConfig("key,adjust\nplay,PLAY");

  // Two answers for the same call: the first login is to succeed and the later one to be refused.
  transport->Script("api/login", ScriptedTransport::Answer::Ok(LoginAnswer("open-1", "token-1")));
  transport->Script("api/login", ScriptedTransport::Answer::Ok(R"({"success":false,"error":401,"message":"bad"})"));
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  // The login result is looked at after a Step, whereas the logout below must have emptied the id
  // by the time Logout returns.
  Step();
  EXPECT_EQ(Tracer()->OpenId(), "open-1");
  Tracer()->LogEvent("play", nullptr);
  EXPECT_THAT(Calls(), ElementsAre("adjust:play>PLAY[(null)]"));

  // After a logout events wait until the device id stands in.
  ASSERT_TRUE(user->Logout());
  EXPECT_EQ(Tracer()->OpenId(), "");
  Tracer()->LogEvent("play", std::make_shared<TraceParams>(TraceParams{{"n", 1}}));
  Tracer()->LogEvent("play", std::make_shared<TraceParams>(TraceParams{{"n", 2}}));
  Step();
  // The two events stay queued, since an empty open id keeps IsSendable false.
  EXPECT_THAT(Calls(), IsEmpty());
  // A successful result with no valid cached login leaves the open id alone.
  user->OnLoginResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  // The handler ran, but TakeCachedOpenId found no valid login after the logout.
  EXPECT_EQ(Tracer()->OpenId(), "");
  // A non-empty device id meets the missing condition, so the two waiting events go out inside
  // this call, n=1 before n=2.
  Tracer()->SetDeviceToOpenId();
  EXPECT_THAT(Calls(), ElementsAre("adjust:play>PLAY[n=1]", "adjust:play>PLAY[n=2]"));

  // A failed login keeps the device id; a successful deletion empties the open id, a failed one not.
  ASSERT_TRUE(user->LoginEmail("player@example.com", "Secret123"));
  Step();
  // OnLoginResult ignores an unsuccessful result, so the id set before the attempt remains.
  EXPECT_EQ(Tracer()->OpenId(), ClientHelper::GetDeviceId());
  // The deletion results are raised directly on the event, which tests the manager's handler
  // without a request.
  user->OnDeleteResult.Invoke(std::make_shared<ResultInfo>(false, 500, "no"));
  EXPECT_EQ(Tracer()->OpenId(), ClientHelper::GetDeviceId());
  user->OnDeleteResult.Invoke(std::make_shared<ResultInfo>(true, 200, ""));
  EXPECT_EQ(Tracer()->OpenId(), "");
}

TEST_F(TraceManagerTest, ACachedLoginGivesTheOpenIdAtInit) {
  {
    // Stored before the SDK is created, so the login is in the cache by the time Init asks for it.
    auto login = std::make_shared<LoginInfo>();
    login->success = true;
    login->account_type = 1;
    login->game_open_id = "open-cached";
    login->access_token = "token-cached";
    LocalCache().SetLoginInfo(login, false);
  }
  // Given before the init, the map is held and the event queued. InitInert then applies the map,
  // takes "open-cached" from the cached login and so releases the event, with no SetOpenId call in
  // the test.
  Tracer()->SetConfig("key,adjust\nplay,PLAY");
  Tracer()->LogEvent("play", nullptr);
  InitInert();
  EXPECT_EQ(Tracer()->OpenId(), "open-cached");
  EXPECT_THAT(Calls(), ElementsAre("adjust:play>PLAY[(null)]"));
}

// Covers the branch of Create that runs Init directly. The SDK's init event has already fired, so
// a manager waiting for it would stay without backends.
TEST_F(TraceManagerTest, TheManagerMadeAfterTheInitTakesTheBackendsAtOnce) {
  InitInert();
  TraceManager::ResetInstance();
  auto tracer = ZarnSDK::Tracer();
  ASSERT_TRUE(tracer);
  // The log-service backend plus the two recording ones.
  EXPECT_EQ(Tracer()->backends().size(), 3u);
  tracer->SetConfig("key,adjust\nplay,PLAY");
  tracer->SetOpenId("player");
  tracer->LogEvent("play", nullptr);
  // One delivery shows that the late manager works without another SDK init.
  EXPECT_THAT(Calls(), ElementsAre("adjust:play>PLAY[(null)]"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
