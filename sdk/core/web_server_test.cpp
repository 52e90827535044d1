/*
 * Runs account-service requests against scripted answers and checks what was sent, what the
 * callback received and what was logged. A test scripts its answers by path, makes the call, then
 * moves time on with Step or Advance, which lets deadlines pass and outcomes reach the callback.
 * Many checks read transport->sent straight after the call, relying on the first attempt going out
 * inside it. The main fixture creates an SDK object first; a separate one leaves it out to cover
 * the default settings. A second transport runs the prepare step on another thread, so both ways
 * of reading an answer face the same expectations.
 */
#include "sdk/core/web_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "engine/log.h"
#include "sdk/core/define.h"
#include "sdk/testing/sdk_test_support.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using ::testing::HasSubstr;
using ::testing::Not;

// The scripted answers with the attempt's prepare step run on a thread of its own, as the
// engine's web worker runs it. Once prepared, the text the client sees is no record, so a
// record can only come from the prepare step.
class PreparingTransport : public test_support::ScriptedTransport {
 public:
  // Forwards to the scripted exchange, except that the prepared value is its own and the body is
  // hidden once there is one.
  class Prepared : public WebExchange {
   public:
    Prepared(std::shared_ptr<WebExchange> inner, std::shared_ptr<void> value) : inner_(std::move(inner)), value_(std::move(value)) {}
    bool isDone() const override { return inner_->isDone(); }
    Result result() const override { return inner_->result(); }
    long responseCode() const override { return inner_->responseCode(); }
    // The result is a reference, so the replacement text is static and outlives the call. With a
    // null value the real body stays visible.
    const std::string& text() const override {
      static const std::string kHidden = "<read on the worker>";
      return value_ ? kHidden : inner_->text();
    }
    const std::string& error() const override { return inner_->error(); }
    const std::shared_ptr<void>& prepared() const override { return value_; }
    void Abort() override { inner_->Abort(); }

   private:
    std::shared_ptr<WebExchange> inner_;
    std::shared_ptr<void> value_;
  };

  // The scripted base picks the answer and this adds the prepare step to it. Only an answer that
  // is already finished and successful is prepared, so stalls, failures and HTTP errors pass
  // through with a null value.
  std::shared_ptr<WebExchange> Send(const WebAttempt& attempt) override {
    auto inner = ScriptedTransport::Send(attempt);
    std::shared_ptr<void> value;
    if (attempt.prepare && inner->isDone() && inner->result() == WebExchange::Result::Success) {
      ++prepares;
      // The thread captures locals by reference, which holds only because join ends it within this
      // statement. The join also makes the written value visible to the line that returns it.
      std::thread([&] { value = attempt.prepare(inner->text()); }).join();
    }
    return std::make_shared<Prepared>(std::move(inner), std::move(value));
  }

  // Counts prepare runs, not attempts. It is raised on the calling thread before the worker
  // starts, so it needs no lock.
  int prepares = 0;
};

class WebServerTest : public test_support::SdkTest {
 protected:
  // The base set-up comes first; the SDK object made after it is the one that hosts the request
  // routines and supplies their configuration.
  void SetUp() override {
    SdkTest::SetUp();
    sdk = MakeSdk();
  }
  // Every answer from here on goes through the prepare step.
  std::shared_ptr<PreparingTransport> Preparing() {
    auto p = std::make_shared<PreparingTransport>();
    // The fixture's pointer and the installed transport must be the same object, or scripts and
    // sent would belong to a transport no request uses. Answers scripted before this point stay
    // behind on the old one.
    transport = p;
    WebTransport::Set(p);
    return p;
  }
  engine::Ref<ZarnSDK> sdk;
};

// ---- the attempt table ----

struct AttemptRow {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<Answer> answers;  // per attempt
  // False makes the engine report no reachable network, in which case no attempt is sent and the
  // answers stay empty.
  bool network = true;
  int attempts;                 // attempts sent
  // What the record callback gets.
  bool succ;
  // For a body that was read this is the error field of the body itself, so the first row expects
  // 200 here but 0 as the raw code.
  int error;
  std::string message;
  bool parsed;                  // a LoginInfo was read
  // What the raw callback gets.
  bool raw_succ;
  // 0 for a success and for connection errors alike, so raw_succ is needed to tell them apart; an
  // HTTP failure gives its status, such as 401.
  int raw_code;
  std::string raw_text;
};

const char* kLoginBody = R"({"success":true,"error":200,"message":"ok","account_type":1,"game_open_id":"g1","access_token":"t1"})";

// Connection errors, data errors and timeouts use up attempts, while an HTTP error or an
// unreadable body ends the request after one. The InvalidJson row shows where the two callbacks
// differ: the raw one gets a success with the body as it came, the record one gets the network
// error.
std::vector<AttemptRow> AttemptRows() {
  return {
      {"TimeoutTimeoutSuccess", {Answer::Stall(), Answer::Stall(), Answer::Ok(kLoginBody)}, true, 3, true, 200, "ok", true, true, 0, kLoginBody},
      {"ThreeConnectionErrors", {Answer::Fail(), Answer::DataError(), Answer::Fail()}, true, 3, false, 0, "Network error", false, false, 0, "Network error"},
      {"Http401NotRetried", {Answer::Http(401, "HTTP/1.1 401 Unauthorized")}, true, 1, false, 401, "HTTP/1.1 401 Unauthorized", false, false, 401, "HTTP/1.1 401 Unauthorized"},
      {"InvalidJson", {Answer::Ok("<html>busy</html>")}, true, 1, false, 0, "Network error", false, true, 0, "<html>busy</html>"},
      {"NoNetwork", {}, false, 0, false, 0, "Network error", false, false, 0, "Network error"},
  };
}

// The parameter pairs a row with a flag: true runs it through CallEx, false through Call.
class AttemptTable : public WebServerTest, public ::testing::WithParamInterface<std::tuple<AttemptRow, bool>> {
 protected:
  void Configure(engine::AppSettings& s) override {
    if (!std::get<0>(GetParam()).network) s.reachability = engine::NetworkReachability::NotReachable;
  }
};

// A component that makes its request from inside a frame's update, as game code does.
class Caller : public engine::Component {
 public:
  std::function<void()> call;
  // Stays -1 until the call has been made, then holds the frame it was made in, for comparison
  // with the callback's frame.
  int64_t frame = -1;
  // Makes the call once. The function is moved out and the member set to null before it runs,
  // because a moved-from std::function has no guaranteed state and the next update must find
  // nothing to do.
  void Update() override {
    if (!call) return;
    frame = engine::Engine::Get().frameCount();
    auto c = std::move(call);
    call = nullptr;
    c();
  }
};

// The call is made from a component's update rather than from the test body, so that "the end of
// the calling frame" is a real point in time that the callback can be checked against.
TEST_P(AttemptTable, OneCallbackAfterTheCallWithTheOutcome) {
  const auto& [row, raw] = GetParam();
  for (const auto& a : row.answers) transport->Script("api/login", a);

  auto params = std::make_shared<StringMap>(StringMap{{"account", "a@b.c"}, {"password", "pw"}});
  int calls = 0;
  // inside_call is true only while Call or CallEx is running, and a callback that sees it true
  // latches called_inside.
  bool inside_call = false, called_inside = false;
  int64_t callback_frame = -1;
  std::shared_ptr<ResultInfo> record;
  bool r_succ = false;
  int r_code = -1;
  std::string r_text;
  std::shared_ptr<WebServer> server;

  auto caller = engine::SceneObject::Create("caller")->AddComponent<Caller>();
  caller->call = [&] {
    inside_call = true;
    if (raw) {
      server = WebServer::CallEx(WebAPI::Login, HttpVerb::POST, params, [&](bool s, int c, const std::string& t) {
        ++calls;
        called_inside = called_inside || inside_call;
        callback_frame = engine::Engine::Get().frameCount();
        r_succ = s, r_code = c, r_text = t;
      });
    } else {
      server = WebServer::Call(WebAPI::Login, HttpVerb::POST, params, [&](const std::shared_ptr<ResultInfo>& info) {
        ++calls;
        called_inside = called_inside || inside_call;
        callback_frame = engine::Engine::Get().frameCount();
        record = info;
      });
    }
    inside_call = false;
  };
  // This frame runs the component's update, which sets server; the captured locals have to stay
  // alive until the request has ended.
  Step(0.1f);
  ASSERT_TRUE(server);
  // Long enough for the slowest row: two stalled attempts of about 5 s each, then the success at
  // roughly 10 s.
  Advance(20.0f, 0.1f);

  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(called_inside);
  EXPECT_FALSE(server->loading());
  EXPECT_EQ(params->Count(), 0u) << "the caller's dictionary is emptied";
  EXPECT_FALSE(server->watchdog_running());
  ASSERT_EQ(static_cast<int>(transport->sent.size()), row.attempts);
  // Without a network there is nothing to wait for, so the outcome comes in the calling frame
  // itself. With one, even an immediate answer is delivered in a later frame.
  if (!row.network) {
    EXPECT_EQ(callback_frame, caller->frame) << "at the end of the calling frame";
  } else {
    EXPECT_GT(callback_frame, caller->frame);
  }

  // A set drops duplicates, so a rand reused by a retry would leave it smaller than the number of
  // attempts sent.
  std::set<std::string> rands;
  for (const auto& s : transport->sent) {
    EXPECT_EQ(s.Address(), std::string(kBase) + "api/login");
    auto fields = s.Fields();
    // Account, password and rand. Retries must carry the caller's fields too, so the dictionary
    // may not be emptied between attempts.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>("account", "a@b.c")));
    EXPECT_EQ(fields[2].first, "rand");
    rands.insert(fields[2].second);
    EXPECT_EQ(s.attempt.timeout, 5);
  }
  EXPECT_EQ(rands.size(), transport->sent.size()) << "a fresh rand per attempt";

  if (raw) {
    EXPECT_EQ(r_succ, row.raw_succ);
    EXPECT_EQ(r_code, row.raw_code);
    EXPECT_EQ(r_text, row.raw_text);
  } else {
    ASSERT_TRUE(record);
    EXPECT_EQ(record->success, row.succ);
    EXPECT_EQ(record->error, row.error);
    EXPECT_EQ(record->message, row.message);
    auto login = std::dynamic_pointer_cast<LoginInfo>(record);
    // The cast fails for a plain result, which is how a network or HTTP error is told from a login
    // answer that was read.
    EXPECT_EQ(login != nullptr, row.parsed);
    if (login) {
      EXPECT_EQ(login->access_token, "t1");
    }
  }
}

// Five rows times two callback kinds give ten cases, named like InvalidJson_Raw and
// InvalidJson_Record.
INSTANTIATE_TEST_SUITE_P(Rows, AttemptTable, ::testing::Combine(::testing::ValuesIn(AttemptRows()), ::testing::Bool()),
                         [](const auto& info) { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Raw" : "_Record"); });

// All three attempts stall, so each can end only through the watchdog.
TEST_F(WebServerTest, WatchdogAbortsEachAttemptAtItsDeadline) {
  transport->Script("api/login", Answer::Stall(), 3);
  int calls = 0;
  auto server = WebServer::Call(WebAPI::Login, HttpVerb::POST, nullptr, [&](const std::shared_ptr<ResultInfo>&) { ++calls; });
  EXPECT_DOUBLE_EQ(server->out_time(), engine().time() + 5) << "the first attempt's deadline replaces start + 10";
  Advance(20.0f, 0.1f);
  ASSERT_EQ(transport->sent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(transport->sent[i].exchange->aborted());
    // Attempts are expected near 0, 5 and 10 s. The tolerance covers the watchdog looking only
    // every half second and the 0.1 s frames.
    EXPECT_NEAR(transport->sent[i].time, 5.0 * static_cast<double>(i), 0.75);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.WebServer.Abort."));
  EXPECT_TRUE(log().Contains("ZarnSDK.WebServer.Network Error:3, Request aborted"));
}

// With the time scale at 0, 30 s of frames add no game time, so the 5 s deadline does not come
// closer. Once time runs again, 5.5 s covers one deadline plus a watchdog interval, but not the
// deadline of the second attempt.
TEST_F(WebServerTest, DeadlinesStandStillWhileGameTimeIsStopped) {
  transport->Script("api/initpros", Answer::Stall());
  auto server = WebServer::Call(WebAPI::Init, HttpVerb::GET, nullptr, nullptr);
  engine().SetTimeScale(0);
  Advance(30.0f, 0.1f);
  EXPECT_FALSE(transport->sent[0].exchange->aborted());
  engine().SetTimeScale(1);
  Advance(5.5f, 0.1f);
  EXPECT_TRUE(transport->sent[0].exchange->aborted());
  EXPECT_TRUE(server->loading()) << "the second attempt is out";
}

TEST_F(WebServerTest, ZeroTimeoutCountsAsTwentySeconds) {
  // Has to be set before the call, since the first attempt is built and sent inside it.
  sdk->GetConfig()->Timeout = 0;
  transport->Script("api/initpros", Answer::Stall());
  WebServer::Call(WebAPI::Init, HttpVerb::GET, nullptr, nullptr);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "Timeout = 0"));
  EXPECT_EQ(transport->sent[0].attempt.timeout, 20);
  // 19.5 s is still short of the 20 s deadline; the further second takes it to 20.5 s, which
  // leaves the watchdog time for its next look.
  Advance(19.5f, 0.1f);
  EXPECT_FALSE(transport->sent[0].exchange->aborted());
  Advance(1.0f, 0.1f);
  EXPECT_TRUE(transport->sent[0].exchange->aborted());
}

// An exception from the handler is logged, and the request still runs its closing steps: loading
// goes false, the dictionary is emptied and the watchdog stops.
TEST_F(WebServerTest, ThrowingCallbackStillEndsTheRequest) {
  auto params = std::make_shared<StringMap>(StringMap{{"k", "v"}});
  auto server = WebServer::Call(WebAPI::Bind, HttpVerb::POST, params, [](const std::shared_ptr<ResultInfo>&) { throw std::runtime_error("handler failed"); });
  Step(0.1f);
  EXPECT_FALSE(server->loading());
  EXPECT_EQ(params->Count(), 0u);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "handler failed"));
  Advance(1.0f, 0.1f);
  EXPECT_FALSE(server->watchdog_running());
}

// Without a handler the request is still sent and the dictionary still emptied; only the callback
// is left out.
TEST_F(WebServerTest, NullCallbackRunsToItsEnd) {
  auto params = std::make_shared<StringMap>(StringMap{{"k", "v"}});
  auto server = WebServer::Call(WebAPI::Logout, HttpVerb::POST, params, nullptr);
  Step(0.1f);
  EXPECT_FALSE(server->loading());
  EXPECT_EQ(params->Count(), 0u);
  EXPECT_EQ(transport->sent.size(), 1u);
}

// The SDK object dies while an attempt is in flight: the transfer stops and the request still
// ends with exactly one callback, the network error, never inside the destruction itself.
TEST_F(WebServerTest, SdkObjectDestroyedMidRequestEndsWithOneNetworkError) {
  // Both callback kinds go through the same loss of the host, since each has its own way of being
  // told about the network error.
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "CallEx" : "Call");
    if (raw) sdk = MakeSdk();  // the first died in the first round
    transport->Script("api/login", Answer::Stall());
    auto params = std::make_shared<StringMap>(StringMap{{"k", "v"}});
    int calls = 0;
    bool succ = true;
    int code = -1;
    std::string text;
    std::shared_ptr<WebServer> server;
    if (raw) {
      server = WebServer::CallEx(WebAPI::Login, HttpVerb::POST, params, [&](bool s, int c, const std::string& t) {
        ++calls;
        succ = s, code = c, text = t;
      });
    } else {
      server = WebServer::Call(WebAPI::Login, HttpVerb::POST, params, [&](const std::shared_ptr<ResultInfo>& info) {
        ++calls;
        succ = info->success, code = info->error, text = info->message;
      });
    }
    Step(0.1f);
    // sent keeps the attempts of the earlier round, so the check for a further attempt compares
    // with this count and not with 1.
    const size_t sent = transport->sent.size();
    ASSERT_GE(sent, 1u);
    engine::DestroyImmediate(sdk->gameObject());
    EXPECT_EQ(calls, 0) << "not inside the destruction";
    // The outcome is handed over at the end of a frame, so frames have to run after the
    // destruction before the callback can be expected.
    Step(0.1f);
    Step(0.1f);
    EXPECT_TRUE(transport->sent.back().exchange->aborted());
    EXPECT_EQ(transport->sent.size(), sent) << "no further attempt";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(succ);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "Network error");
    EXPECT_FALSE(server->loading());
    EXPECT_EQ(params->Count(), 0u);
    // Well past the 15 s that three attempts could take, so a late retry or a second callback
    // would show up here.
    Advance(30.0f, 0.5f);
    EXPECT_EQ(calls, 1);
  }
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.WebServer: the SDK object went away during the request."));
}

// The same with the ordinary end-of-frame destruction.
TEST_F(WebServerTest, SdkObjectDestroyedAtTheEndOfTheFrameEndsTheRequest) {
  transport->Script("api/login", Answer::Stall());
  int calls = 0;
  std::shared_ptr<ResultInfo> got;
  WebServer::Call(WebAPI::Login, HttpVerb::POST, nullptr, [&](const std::shared_ptr<ResultInfo>& info) {
    ++calls;
    got = info;
  });
  Step(0.1f);
  engine::Destroy(sdk->gameObject());
  // Spare frames: the object goes away at the end of one, and the request ends only after that.
  for (int i = 0; i < 4; ++i) Step(0.1f);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ioerror());
}

// Derives from the base fixture directly and so skips the MakeSdk call in WebServerTest.
class WebServerWithoutSdkTest : public test_support::SdkTest {};

TEST_F(WebServerWithoutSdkTest, RequestRunsOnItsOwnHostAndCallsBack) {
  int calls = 0;
  WebServer::Call(WebAPI::Init, HttpVerb::GET, nullptr, [&](const std::shared_ptr<ResultInfo>& info) {
    ++calls;
    EXPECT_TRUE(info->success);
  });
  Step(0.1f);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.WebServer: no SDK object"));
  // Without an SDK object the defaults apply: the default base address and a 20 s timeout.
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].Address(), std::string(Define::WEB_DEFAULT_URL) + "/api/initpros");
  EXPECT_EQ(transport->sent[0].attempt.timeout, 20);
}

// ---- record choice ----

struct RecordRow {
  WebAPI api;
  // The class name that the record's ToString is expected to start with, after its opening
  // bracket.
  std::string type;
};

// The same records whether the answer is read on the main thread or by the prepare step.
TEST_F(WebServerTest, AnswerRecordFollowsTheEndpoint) {
  const std::vector<RecordRow> rows = {
      {WebAPI::Init, "InitializeInfo"},        {WebAPI::MultLanguage, "LanguageInfo"},     {WebAPI::UpdateAvatar, "AvatarInfo"},
      {WebAPI::Login, "LoginInfo"},            {WebAPI::RegistByPhone, "LoginInfo"},       {WebAPI::GetQuestionsForVerify, "QuestionInfo"},
      {WebAPI::GetQuestionsForUpdate, "QuestionInfo"}, {WebAPI::Bind, "ResultInfo"},        {WebAPI::Subscribe, "ResultInfo"},
  };
  for (bool preparing : {false, true}) {
    SCOPED_TRACE(preparing ? "prepared" : "read on the main thread");
    // Must come before SetDefault, because Preparing replaces the transport that the default
    // answer is set on.
    std::shared_ptr<PreparingTransport> p = preparing ? Preparing() : nullptr;
    transport->SetDefault(Answer::Ok(R"({"success":false,"error":403,"message":"no"})"));
    for (const auto& row : rows) {
      std::shared_ptr<ResultInfo> got;
      WebServer::Call(row.api, HttpVerb::GET, nullptr, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
      Step(0.1f);
      ASSERT_TRUE(got) << EnumName(row.api);
      // Skips the opening bracket and compares one character more than the name. For LoginInfo,
      // substr(1, 10) gives "LoginInfo:", and the colon rules out a longer class name with the
      // same beginning.
      EXPECT_EQ(got->ToString().substr(1, row.type.size() + 1), row.type + ":") << EnumName(row.api);
      EXPECT_EQ(got->error, 403);
      // The init answer counts as a success whatever its body says.
      EXPECT_EQ(got->success, row.api == WebAPI::Init) << EnumName(row.api);
    }
    if (p) {
      // One prepare run per request proves that the records of this round came from the worker
      // path.
      EXPECT_EQ(p->prepares, static_cast<int>(rows.size()));
    }
  }
}

TEST_F(WebServerTest, UnreadableBodyWarnsWithTheEndpointName) {
  for (bool preparing : {false, true}) {
    SCOPED_TRACE(preparing ? "prepared" : "read on the main thread");
    if (preparing) Preparing();
    // Clears the first round's warning, which would otherwise satisfy the check in the second
    // round.
    log().Clear();
    // Valid JSON but an array, so it fails the check for an object rather than the parsing.
    transport->Script("api/login", Answer::Ok("[1,2]"));
    std::shared_ptr<ResultInfo> got;
    WebServer::Call(WebAPI::Login, HttpVerb::POST, nullptr, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
    Step(0.1f);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ioerror());
    EXPECT_TRUE(log().Contains(engine::LogLevel::Warning,
                               "ZarnSDK.WebServer.WebServer.Json failed when web result:Login\xEF\xBC\x8CJSON value is not an object"));
  }
}

// The raw callback takes the text: nothing is read for it.
TEST_F(WebServerTest, RawCallbacksHaveNoPrepareStep) {
  auto p = Preparing();
  p->Script("api/login", Answer::Ok(kLoginBody));
  std::string text;
  WebServer::CallEx(WebAPI::Login, HttpVerb::POST, nullptr, [&](bool, int, const std::string& t) { text = t; });
  Step(0.1f);
  EXPECT_EQ(text, kLoginBody);
  EXPECT_EQ(p->prepares, 0);
  ASSERT_EQ(p->sent.size(), 1u);
  // An empty function, so the transport has no step to run and the body reaches the callback
  // untouched.
  EXPECT_FALSE(p->sent[0].attempt.prepare);
}

// ---- addresses and encoding ----

TEST_F(WebServerTest, AddressesAndQueries) {
  struct Row {
    const char* base;
    WebAPI api;
    const char* url;
  };
  // The cases cover ordinary paths keeping "/ums", task paths losing it, a host that begins with
  // "ums" left alone, "umsx" kept because only a whole segment counts, an absolute endpoint
  // ignoring the base, and a base without its closing slash getting one.
  const std::vector<Row> rows = {
      {"https://svc.zarn.test/ums/", WebAPI::Init, "https://svc.zarn.test/ums/api/initpros"},
      {"https://svc.zarn.test/ums/", WebAPI::Subscribe, "https://svc.zarn.test/task/notification/subscribe"},
      {"https://ums.zarn.test/ums/", WebAPI::Unsubscribe, "https://ums.zarn.test/task/notification/unsubscribe"},
      {"https://svc.zarn.test/umsx/", WebAPI::Subscribe, "https://svc.zarn.test/umsx/task/notification/subscribe"},
      {"http://127.0.0.1:8080/a/ums/", WebAPI::Subscribe, "http://127.0.0.1:8080/a/task/notification/subscribe"},
      {"https://svc.zarn.test/ums/", WebAPI::Location, "https://geo.zarn.test/location"},
      {"https://svc.zarn.test/ums", WebAPI::Login, "https://svc.zarn.test/ums/api/login"},
  };
  for (const auto& row : rows) {
    sdk->GetConfig()->WebUrl = row.base;
    EXPECT_EQ(WebServer::GetUrl(row.api), row.url) << row.base << " " << EnumName(row.api);
  }
}

TEST_F(WebServerTest, QueryAndFormEncoding) {
  struct Row {
    std::string key, value, query;  // the encoded pair in the query
  };
  // A space becomes %20 and a real plus becomes %2B, so the two cannot be confused. Text outside
  // ASCII is escaped byte by byte, delimiters are escaped in keys as well as values, and -._~ stay
  // as they are.
  const std::vector<Row> rows = {
      {"a", "1", "a=1"},
      {"b", "x y", "b=x%20y"},
      {"name", "\xC3\xA9t\xC3\xA9", "name=%C3%A9t%C3%A9"},
      {"p", "a+b", "p=a%2Bb"},
      {"q&", "1&2", "q%26=1%262"},
      {"e=", "k=v", "e%3D=k%3Dv"},
      {"t", "-._~", "t=-._~"},
  };
  for (const auto& row : rows) {
    // Starts each round empty, so index 0 is this round's GET and index 1 its POST.
    transport->sent.clear();
    auto params = std::make_shared<StringMap>(StringMap{{row.key, row.value}});
    WebServer::Call(WebAPI::VerifyMail, HttpVerb::GET, params, nullptr);
    // Each request empties its dictionary when it ends, so the two requests do not share one.
    auto params2 = std::make_shared<StringMap>(StringMap{{row.key, row.value}});
    WebServer::Call(WebAPI::Bind, HttpVerb::POST, params2, nullptr);
    ASSERT_EQ(transport->sent.size(), 2u);
    const std::string prefix = std::string(kBase) + "email/api/sendVerifyMail?" + row.query + "&rand=";
    const std::string& url = transport->sent[0].attempt.url;
    ASSERT_EQ(url.substr(0, prefix.size()), prefix) << row.key;
    EXPECT_THAT(url.substr(prefix.size()), ::testing::MatchesRegex("[0-9]+"));
    // The form carries the same field, decoded back intact, then rand.
    auto fields = transport->sent[1].Fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>(row.key, row.value)));
    EXPECT_EQ(fields[1].first, "rand");
    // Lets both requests finish before the next round makes new ones.
    Step(0.1f);
  }
  // Two entries in the caller's order, then rand; a null dictionary gives only rand.
  WebServer server(WebAPI::Init, HttpVerb::GET, nullptr, WebServer::OnFinishHandler());
  // Building the query needs no started request, so an object that was only constructed is enough.
  // The pattern leaves the digits open because rand changes on each call.
  EXPECT_THAT(server.GetParams(std::make_shared<StringMap>(StringMap{{"a", "1"}, {"b", "x y"}})), ::testing::MatchesRegex("a=1&b=x%20y&rand=[0-9]+"));
  EXPECT_THAT(server.GetParams(nullptr), ::testing::MatchesRegex("rand=[0-9]+"));
  EXPECT_EQ(WebServer::GetString(std::make_shared<StringMap>(StringMap{{"a", "1"}, {"b", "2"}})), "a = 1, b = 2, ");
}

TEST_F(WebServerTest, FormSkipsARefusedField) {
  auto params = std::make_shared<StringMap>(StringMap{{"", "v"}, {"k", "w"}});
  WebServer::Call(WebAPI::Bind, HttpVerb::POST, params, nullptr);
  auto fields = transport->sent.at(0).Fields();
  // One of the two given fields is refused and the rest of the form still goes out: k, then rand.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "k");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.WebServer.AddField error:, "));
}

// Each verb writes its own log line, so all three are sent with values that are easy to search
// for.
TEST_F(WebServerTest, VerboseLinesNameParametersNeverValues) {
  sdk->GetConfig()->VerboseLog = true;
  auto ignore = [](const std::shared_ptr<ResultInfo>&) {};
  auto post = std::make_shared<StringMap>(StringMap{{"account", "a@b.c"}, {"password", "Secret-Digest-1"}});
  WebServer::Call(WebAPI::Login, HttpVerb::POST, post, ignore);
  auto get = std::make_shared<StringMap>(StringMap{{"access_token", "Token-Value-2"}});
  WebServer::Call(WebAPI::CheckUseable, HttpVerb::GET, get, ignore);
  WebServer::Call(WebAPI::DeleteUser, HttpVerb::DELETE, std::make_shared<StringMap>(StringMap{{"token", "Token-Value-3"}}), ignore);
  Step(0.1f);
  // Taken after the step, so the search for leaked values also covers the lines written when the
  // requests finish.
  const std::string all = log().All();
  EXPECT_THAT(all, HasSubstr("ZarnSDK.WebServer.Nerwork Post:" + std::string(kBase) + "api/login, params = account, password, rand"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.WebServer.Nerwork Get:" + std::string(kBase) + "api/checkAccountUnique, params = access_token, rand"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.WebServer.Nerwork Delete:" + std::string(kBase) + "api/delUser, params = token, rand"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.WebServer.WebServer.Nerwork Finish:"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.WebServer.WebServer.Result:[ResultInfo:"));
  for (const char* secret : {"Secret-Digest-1", "Token-Value-2", "Token-Value-3", "a@b.c"}) EXPECT_THAT(all, Not(HasSubstr(secret)));
}

TEST_F(WebServerTest, RandomIntStaysInRange) {
  std::set<int32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    int32_t v = WebServer::GetRandomInt();
    EXPECT_GE(v, 0);
    seen.insert(v);
  }
  // Among 1000 draws from about 2.1 billion values a repeat is very unlikely, so more than 990
  // distinct ones leaves ample room. The upper limit needs no check because it is the largest
  // int32_t.
  EXPECT_GT(seen.size(), 990u);
}

TEST(WebApiTest, AttributeLookups) {
  EXPECT_EQ(GetInfo(WebAPI::Init), "api/initpros");
  EXPECT_EQ(GetCode(WebAPI::Login), 1);
  EXPECT_EQ(GetCode(WebAPI::GetQuestionsForUpdate), 2);
  EXPECT_EQ(GetInfo(WebAPI::MultLanguage), "api/getI18nDatas");
  EXPECT_EQ(GetCode(WebAPI::Bind), 0);
  EXPECT_STREQ(EnumName(WebAPI::ConfirmQuestionsForUpdate), "ConfirmQuestionsForUpdate");
  // A value that is no member has neither text nor code.
  EXPECT_EQ(GetInfo(static_cast<WebAPI>(26)), "");
  EXPECT_EQ(GetCode(static_cast<WebAPI>(-1)), 0);
  // The name is a null pointer here, not an empty string, so callers must check it before building
  // text from it.
  EXPECT_EQ(EnumName(static_cast<WebAPI>(99)), nullptr);
}

}  // namespace
}  // namespace com::zarn::sdk
