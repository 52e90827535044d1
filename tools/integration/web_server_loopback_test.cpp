// Requests through WebServer to the local account service over loopback, with the engine's own
// web requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "sdk/core/runtime_info.h"
#include "sdk/core/web_server.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/core/zarn_sdk_host.h"
#include "tools/account_service/routes.h"
#include "tools/testing/service_test_support.h"
#include "tools/account_service/tls_cert.h"

namespace com::zarn::sdk {
namespace {

using account_service::Reply;
using account_service::ScriptedAnswer;
using account_service::Request;
using account_service::ServiceContext;

// Runs WebServer calls against a service started afresh for each test. A test may replace a route,
// script an answer or start the service again with other options, then steps the engine until the
// callback has fired, and finally compares the result with the requests the service recorded.
class WebServerLoopbackTest : public account_service::test_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ZarnSDK::ResetStatics();
    // With no substitute transport set, calls go out over the engine's own web requests, which is
    // what these tests are about.
    WebTransport::Set(nullptr);
    StartService();
  }
  void TearDown() override {
    // The engine is reset before the SDK's statics are cleared, and the base class tears down
    // last.
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    ServiceTest::TearDown();
  }

  engine::Ref<ZarnSDK> MakeSdk() {
    auto obj = engine::SceneObject::Create("sdk");
    // The object stays inactive until the config and location address are filled in, so that the
    // component starts with both. Activating it earlier would start it without the service's
    // addresses.
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AppId = "demo";
    cfg->WebUrl = service->UmsUrl();
    sdk->_config = cfg;
    sdk->_location_url = service->BaseUrl() + account_service::kLocationPath;
    obj->SetActive(true);
    return sdk;
  }

  // The last request the service saw on that path.
  std::optional<Request> Seen(const std::string& path) {
    std::optional<Request> out;
    // The loop runs to the end, so a later match replaces an earlier one. The path must match in
    // full, and the result is empty if there was no such request.
    for (const auto& r : service->Requests())
      if (r.path == path) out = r;
    return out;
  }
};

TEST_F(WebServerLoopbackTest, GetReadsTheInitAnswer) {
  MakeSdk();
  auto params = std::make_shared<StringMap>(StringMap{{"appid", "demo"}, {"platform", "android"}, {"language", "en"}, {"region", "US"}, {"gui", "1"}});
  std::shared_ptr<ResultInfo> got;
  WebServer::Call(WebAPI::Init, HttpVerb::GET, params, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  // The callback hands over the base type; the init data can be reached only if the record really
  // is an InitializeInfo. Otherwise the cast gives null and the ASSERT prints what came instead.
  auto init = std::dynamic_pointer_cast<InitializeInfo>(got);
  ASSERT_TRUE(init) << got->ToString();
  EXPECT_TRUE(init->success);
  ASSERT_TRUE(init->data && init->data->country_list);
  EXPECT_FALSE(init->data->country_list->empty());
  auto seen = Seen("/ums/api/initpros");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->verb, "GET");
  EXPECT_EQ(seen->Field("gui"), "1");
  // The caller did not pass "rand": WebServer adds it to the request itself.
  EXPECT_TRUE(seen->Field("rand"));
}

// The answer is read on the web worker; what is no record still ends as the network error, with
// the warning written on the main thread.
TEST_F(WebServerLoopbackTest, AnswerThatIsNoRecordWarnsAndEndsAsNetworkError) {
  service->AddRoute("POST", "/ums/api/login", [](const Request&, ServiceContext&) {
    Reply r;
    // Valid JSON, but an array and not an object, so parsing succeeds and building a record from
    // it does not.
    r.body = "[1,2]";
    return r;
  });
  MakeSdk();
  std::shared_ptr<ResultInfo> got;
  std::string raw;
  bool raw_done = false;
  WebServer::Call(WebAPI::Login, HttpVerb::POST, nullptr, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
  // Unlike Call, this variant hands over the text as received, so the same body that fails as a
  // record must arrive here unchanged. Both calls are awaited, as either may end first.
  WebServer::CallEx(WebAPI::Login, HttpVerb::POST, nullptr, [&](bool, int, const std::string& text) {
    raw = text;
    raw_done = true;
  });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr && raw_done; }));
  EXPECT_TRUE(got->ioerror()) << got->ToString();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning,
                             "ZarnSDK.WebServer.WebServer.Json failed when web result:Login\xEF\xBC\x8CJSON value is not an object"));
  EXPECT_EQ(raw, "[1,2]") << "the raw callback still gets the text";
}

// In a form an unescaped plus is read as a space and an ampersand starts a new pair, so the token
// and the name would both arrive damaged if they were not escaped. The route echoes the token,
// which checks the way back as well.
TEST_F(WebServerLoopbackTest, PostFormKeepsBase64Intact) {
  service->AddRoute("POST", "/ums/api/bindAccount", [](const Request& req, ServiceContext&) {
    return Reply::Result(true, 200, req.Field("token").value_or("missing"));
  });
  MakeSdk();
  const std::string base64 = "ab+/cd+ef/gh==";
  auto params = std::make_shared<StringMap>(StringMap{{"token", base64}, {"name", "J\xC3\xBCrgen & Co"}});
  std::shared_ptr<ResultInfo> got;
  WebServer::Call(WebAPI::Bind, HttpVerb::POST, params, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_TRUE(got->success);
  EXPECT_EQ(got->message, base64);
  auto seen = Seen("/ums/api/bindAccount");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->verb, "POST");
  EXPECT_EQ(seen->Field("token"), base64);
  EXPECT_EQ(seen->Field("name"), "J\xC3\xBCrgen & Co");
  ASSERT_FALSE(seen->fields.empty());
  // "rand" is added after the caller's own fields.
  EXPECT_EQ(seen->fields.back().first, "rand");
  // The call empties the map it was given, so a caller cannot reuse one map for two calls.
  EXPECT_EQ(params->Count(), 0u);
}

TEST_F(WebServerLoopbackTest, DeleteSendsItsQuery) {
  service->AddRoute("DELETE", "/ums/api/delUser", [](const Request& req, ServiceContext&) {
    // Success is tied to the account being present, so a request that lost its query would come
    // back as a failure.
    return Reply::Result(req.Field("account").has_value(), 200, "");
  });
  MakeSdk();
  auto params = std::make_shared<StringMap>(StringMap{{"account", "a+b@x.com"}});
  std::shared_ptr<ResultInfo> got;
  WebServer::Call(WebAPI::DeleteUser, HttpVerb::DELETE, params, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_TRUE(got->success) << got->ToString();
  auto seen = Seen("/ums/api/delUser");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->verb, "DELETE");
  EXPECT_EQ(seen->Field("account"), "a+b@x.com");
}

TEST_F(WebServerLoopbackTest, HttpErrorReachesTheRecord) {
  // Scripted for one request only. A retry would get past the script and show up as a second
  // request in the count below.
  service->Script("/ums/api/login", account_service::ScriptedAnswer::Status(401, R"({"success":false})").Times(1));
  MakeSdk();
  std::shared_ptr<ResultInfo> got;
  WebServer::Call(WebAPI::Login, HttpVerb::POST, nullptr, [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_FALSE(got->success);
  EXPECT_EQ(got->error, 401);
  EXPECT_EQ(service->Requests().size(), 1u) << "not retried";
}

TEST_F(WebServerLoopbackTest, HostStartInitialisesAgainstTheService) {
  StartZarnSDK(service->UmsUrl(), service->BaseUrl() + account_service::kLocationPath, "demo");
  // Init being over and the location being known are separate conditions, so both are awaited.
  // IsInited does not tell success, which is checked next.
  ASSERT_TRUE(StepUntil([] { return ZarnSDK::IsInited() && ZarnSDK::Runtime()->location() != nullptr; }));
  EXPECT_TRUE(ZarnSDK::IsSuccessInited());
  EXPECT_FALSE(ZarnSDK::Runtime()->RegionInfos()->empty());
  EXPECT_TRUE(log().Contains("ZarnSDK.OnInit: succ = True, appid = demo"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Host: init result succ = True"));
  EXPECT_TRUE(Seen(account_service::kLocationPath));
}

// A kept-alive connection that the service closes before any answer byte: libcurl would send the
// request again on a fresh connection by itself. Each of the client's three attempts must reach
// the service exactly once, each with its own "rand".
TEST_F(WebServerLoopbackTest, EachAttemptReachesTheServiceOnceOverAKeptAliveConnection) {
  struct Case {
    WebAPI api;
    HttpVerb verb;
    std::string path;
  };
  const std::vector<Case> cases = {
      {WebAPI::Login, HttpVerb::POST, "/ums/api/login"},
      {WebAPI::DeleteUser, HttpVerb::DELETE, "/ums/api/delUser"},
  };
  account_service::Options o;
  // Replaces the service that SetUp started. This has to come before MakeSdk, which copies the
  // service's addresses into the config.
  o.keepAlive = true;
  StartService(o);
  MakeSdk();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Opens the connection that the next request would reuse.
    std::shared_ptr<ResultInfo> warm;
    WebServer::Call(WebAPI::Init, HttpVerb::GET, nullptr, [&](const std::shared_ptr<ResultInfo>& info) { warm = info; });
    ASSERT_TRUE(StepUntil([&] { return warm != nullptr; }));
    ASSERT_TRUE(warm->success);

    // No count is given, so the drop applies to all three attempts and the call ends as a network
    // error.
    service->Script(c.path, ScriptedAnswer::Drop());
    std::shared_ptr<ResultInfo> got;
    int calls = 0;
    // The returned object is kept to read the number of attempts. A new map is made for each case
    // because the call empties it.
    auto server = WebServer::Call(c.api, c.verb, std::make_shared<StringMap>(StringMap{{"account", "a@b.c"}}),
                                  [&](const std::shared_ptr<ResultInfo>& info) {
                                    ++calls;
                                    got = info;
                                  });
    ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
    EXPECT_FALSE(got->success);
    EXPECT_EQ(got->message, "Network error");
    EXPECT_EQ(server->attempts(), 3);
    // A set, so that repeated values collapse: three requests sharing one "rand" would leave a
    // size of 1.
    std::set<std::string> rands;
    int seen = 0;
    // The record reaches back to the start of the service, but each path belongs to one case only,
    // so nothing from the case before is counted. A single resend by libcurl would already make it
    // 4.
    for (const auto& r : service->Requests()) {
      if (r.path != c.path) continue;
      ++seen;
      EXPECT_EQ(r.verb, c.verb == HttpVerb::POST ? "POST" : "DELETE");
      rands.insert(r.Field("rand").value_or(""));
    }
    EXPECT_EQ(seen, 3) << "one request per attempt";
    EXPECT_EQ(rands.size(), 3u);
    // The callback fires once for the whole call, not once per attempt.
    EXPECT_EQ(calls, 1);
  }
}

// Over TLS a redirect is followed only to another https address; a form with a password digest
// never goes out in clear.
TEST_F(WebServerLoopbackTest, HttpsRedirectsStayOnHttps) {
  // A second service on plain http, the target of the forbidden redirects. Its request count must
  // stay at 0 throughout.
  auto plain = std::make_unique<account_service::AccountService>();
  plain->Start();
  auto files = account_service::MakeSelfSignedCertificate(temp_->path() / "tls");
  // The client has to accept the self-signed certificate. Otherwise every call would fail, and the
  // three cases that expect a network error would pass for the wrong reason; only the followed one
  // would show it.
  engine::WebRequest::SetCertificateAuthorityFile(files.certFile);
  account_service::Options o;
  o.certFile = files.certFile;
  o.keyFile = files.keyFile;
  StartService(o);
  service->AddRoute("POST", "/ums/api/elsewhere", [](const Request& req, ServiceContext&) {
    // Echoes the password field, so the followed case proves that the form itself survived the
    // redirect.
    return Reply::Result(true, 200, req.Field("password").value_or("missing"));
  });
  struct Case {
    int status;
    std::string location;
    bool followed;
  };
  // 307 and 308 ask for the same method and body again, while after a 302 clients commonly switch
  // to GET; none of them may lead to http. The last case shows that redirects as such still work.
  const std::vector<Case> cases = {
      {307, plain->UmsUrl() + "api/login", false},
      {308, plain->UmsUrl() + "api/login", false},
      {302, plain->UmsUrl() + "api/login", false},
      {307, service->UmsUrl() + "api/elsewhere", true},
  };
  // A search limited to position 0, so it tests the beginning of the address. On a plain http
  // service the cases would say nothing about leaving TLS.
  ASSERT_EQ(service->UmsUrl().rfind("https://", 0), 0u);
  MakeSdk();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to " + c.location);
    Reply redirect;
    redirect.status = c.status;
    redirect.headers = {{"Location", c.location}};
    service->Script("/ums/api/login", ScriptedAnswer::With(redirect));
    std::shared_ptr<ResultInfo> got;
    WebServer::Call(WebAPI::Login, HttpVerb::POST, std::make_shared<StringMap>(StringMap{{"password", "digest"}}),
                    [&](const std::shared_ptr<ResultInfo>& info) { got = info; });
    ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
    EXPECT_EQ(plain->RequestCount(), 0u) << "nothing reaches the http address";
    if (c.followed) {
      EXPECT_TRUE(got->success) << got->ToString();
      EXPECT_EQ(got->message, "digest");
    } else {
      EXPECT_FALSE(got->success);
      EXPECT_EQ(got->message, "Network error");
    }
    // Removes this redirect so that the next case's script is the only one on the path.
    service->ClearScripts();
  }
  plain->Stop();
}

}  // namespace
}  // namespace com::zarn::sdk

