/*
 * Runs a real client against an account service inside the test process and checks both ends: what
 * result the client reports, and what request the service recorded. A test sends a request, the
 * service notes it, and a scripted answer, if one is set for the path, takes the place of the
 * route's. Options have to be set before the service starts, and routes and scripts are added to
 * the started service. Requests that wait on a stalled answer are driven forward with Step and
 * StepUntil. The form parser and the start-up refusals are tested without the fixtures.
 */
#include "tools/account_service/account_service.h"

#include <httplib.h>

#include "tools/testing/service_test_support.h"
#include "tools/account_service/tls_cert.h"

namespace account_service {
namespace {

using engine::WebRequest;
using engine::WWWForm;
using Result = WebRequest::Result;

// Keeps order and duplicates, so a comparison with the result checks the order in which the fields
// arrived as well as their names.
std::vector<std::string> Names(const Fields& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.first);
  return out;
}

// Gives each test a running service with default options and an echo route for three verbs.
class AccountServiceTest : public test_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    StartService();
    // Echoes the decoded fields back as a JSON object of arrays.
    for (const char* verb : {"GET", "POST", "DELETE"})
      service->AddRoute(verb, "/ums/test/echo", [](const Request& req, ServiceContext&) {
        nlohmann::json fields = nlohmann::json::array();
        // On a JSON array this appends the two-element array [name, value], so order and repeated
        // names survive, which an object would lose.
        for (const auto& [k, v] : req.fields) fields.push_back({k, v});
        return Reply::Json({{"verb", req.verb}, {"fields", fields}});
      });
  }
  std::string Echo() const { return service->UmsUrl() + "test/echo"; }
};

TEST_F(AccountServiceTest, GetRecordsVerbPathAndOrderedFields) {
  auto req = Get(service->UmsUrl() + "api/initpros?appid=demo&platform=android&language=en&region=US&gui=1&rand=42");
  EXPECT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_TRUE(nlohmann::json::parse(req->text())["success"].get<bool>());
  auto seen = service->Requests();
  // Exactly one entry also shows that the client neither retried nor sent anything extra.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].verb, "GET");
  EXPECT_EQ(seen[0].path, "/ums/api/initpros");
  EXPECT_EQ(Names(seen[0].fields), (std::vector<std::string>{"appid", "platform", "language", "region", "gui", "rand"}));
  EXPECT_EQ(seen[0].Field("rand"), "42");
  // An absent field is nullopt, which differs from a field that is present with an empty value.
  EXPECT_EQ(seen[0].Field("missing"), std::nullopt);
}

TEST_F(AccountServiceTest, PostedBase64ArrivesWithPlusAndSlashIntact) {
  // In a form body a bare plus sign means a space, so this text survives only if the client
  // escapes it and the service decodes it once. The slashes and the trailing equals signs test the
  // same round trip.
  const std::string base64 = "iVBORw0KGgo+/AAAANSU//hEUgAA+A==";
  WWWForm form;
  form.AddField("avatar", base64);
  form.AddField("name", "Ann Lee");
  form.AddField("rand", "7");
  auto req = Send(WebRequest::Post(Echo(), form));
  ASSERT_EQ(req->result(), Result::Success) << req->error();
  auto answer = nlohmann::json::parse(req->text());
  EXPECT_EQ(answer["verb"], "POST");
  // Index 0 is the first field sent, and index 1 is its value.
  EXPECT_EQ(answer["fields"][0][1], base64);
  auto seen = service->Requests().at(0);
  EXPECT_EQ(seen.Field("avatar"), base64);
  EXPECT_EQ(seen.Field("name"), "Ann Lee");
  EXPECT_EQ(Names(seen.fields), (std::vector<std::string>{"avatar", "name", "rand"}));
  EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
}

TEST_F(AccountServiceTest, DeleteCarriesItsQuery) {
  // The value holds a space and a slash, so it is escaped before it joins the query; the service
  // must hand back the decoded text.
  auto req = Send(WebRequest::Delete(Echo() + "?game_open_id=" + engine::EscapeDataString("a b/c") + "&rand=9"));
  ASSERT_EQ(req->result(), Result::Success) << req->error();
  EXPECT_EQ(nlohmann::json::parse(req->text())["verb"], "DELETE");
  auto seen = service->Requests().at(0);
  EXPECT_EQ(seen.verb, "DELETE");
  EXPECT_EQ(seen.Field("game_open_id"), "a b/c");
  EXPECT_EQ(seen.Field("rand"), "9");
}

TEST_F(AccountServiceTest, UnknownPathsAndVerbsAreHttpErrors) {
  auto missing = Get(service->UmsUrl() + "api/nothing");
  EXPECT_EQ(missing->result(), Result::ProtocolError);
  EXPECT_EQ(missing->responseCode(), 404);
  // The path exists but only for GET, hence 405 where an unknown path gives 404.
  auto wrong = Send(WebRequest::Delete(service->UmsUrl() + "api/initpros"));
  EXPECT_EQ(wrong->responseCode(), 405);
  // Refused requests are recorded too.
  EXPECT_EQ(service->RequestCount(), 2u);
}

TEST_F(AccountServiceTest, ScriptedFailuresReachTheClientAsTheirResultKinds) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    Result result;
    long code;
    bool json;
  };
  // The result kind tells how far the exchange got. A dropped connection has no status, so the
  // code is 0; a truncated body comes after its status line, so the code is 200 although the
  // request failed. A body that is not JSON is still a Success, because the client does not judge
  // the content.
  const std::vector<Case> cases = {
      {"status 401", ScriptedAnswer::Status(401, R"({"success":false,"error":401})"), Result::ProtocolError, 401, true},
      {"status 500", ScriptedAnswer::Status(500), Result::ProtocolError, 500, false},
      {"dropped", ScriptedAnswer::Drop(), Result::ConnectionError, 0, false},
      {"truncated", ScriptedAnswer::Truncate(), Result::DataProcessingError, 200, false},
      {"not json", ScriptedAnswer::NotJson(), Result::Success, 200, false},
  };
  const std::string url = service->UmsUrl() + "api/initpros?appid=demo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so the repeat count is set on a copy.
    auto answer = c.answer;
    service->Script("/ums/api/initpros", answer.Times(1));
    auto req = Get(url);
    EXPECT_EQ(req->result(), c.result) << req->error();
    EXPECT_EQ(req->responseCode(), c.code);
    EXPECT_EQ(nlohmann::json::accept(req->text()), c.json) << req->text();
    // Used up: the route answers again.
    auto next = Get(url);
    EXPECT_EQ(next->result(), Result::Success);
    EXPECT_TRUE(nlohmann::json::accept(next->text()));
  }
}

TEST_F(AccountServiceTest, StallOutlastsTheClientTimeout) {
  // The stall is far longer than the client's limit of 1 second, so only the timeout can end the
  // request.
  service->Script("/ums/api/initpros", ScriptedAnswer::Stall(60).Times(1));
  auto req = WebRequest::Get(service->UmsUrl() + "api/initpros?appid=demo");
  req->timeout = 1;
  req->SendWebRequest();
  // Waiting for the request to arrive makes sure the timeout strikes during the stalled answer and
  // not while connecting.
  ASSERT_TRUE(StepUntil([&] { return service->RequestCount() == 1; }));
  // 0.6 seconds is still below the limit of 1 second; the second step brings the total to 1.2 and
  // passes it.
  Step(0.6f);
  EXPECT_FALSE(req->isDone());
  Step(0.6f);
  ASSERT_TRUE(req->isDone());
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->error(), "Request timeout");
}

TEST_F(AccountServiceTest, ScriptsAnswerInOrderAndUntilCleared) {
  const std::string path = "/ums/api/initpros";
  const std::string url = service->UmsUrl() + "api/initpros?appid=demo";
  // Scripts for one path queue up: one drop, then two 401 answers, then 503 without a count, which
  // repeats until the scripts are cleared.
  service->Script(path, ScriptedAnswer::Drop().Times(1));
  service->Script(path, ScriptedAnswer::Status(401).Times(2));
  service->Script(path, ScriptedAnswer::Status(503));
  EXPECT_EQ(Get(url)->result(), Result::ConnectionError);
  EXPECT_EQ(Get(url)->responseCode(), 401);
  EXPECT_EQ(Get(url)->responseCode(), 401);
  EXPECT_EQ(Get(url)->responseCode(), 503);
  EXPECT_EQ(Get(url)->responseCode(), 503);
  service->ClearScripts();
  EXPECT_EQ(Get(url)->result(), Result::Success);
  // Scripts apply to paths that have no route too.
  service->Script("/ums/api/login", ScriptedAnswer::Status(200, R"({"success":true})"));
  EXPECT_EQ(Get(service->UmsUrl() + "api/login")->text(), R"({"success":true})");
  // Five scripted answers, one from the route and one for the path without a route make seven.
  // Dropped requests count, and clearing the scripts does not reset the number.
  EXPECT_EQ(service->RequestCount(), 7u);
}

TEST_F(AccountServiceTest, StopEndsAStalledAnswerAndTheServiceRestarts) {
  // No count is set, so this script stays in force until ClearScripts.
  service->Script("/ums/api/initpros", ScriptedAnswer::Stall(600));
  auto req = WebRequest::Get(service->UmsUrl() + "api/initpros?appid=demo");
  req->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return service->RequestCount() == 1; }));
  // Stop has to break off the 600-second stall; otherwise the worker would hold it up and the
  // client would go on waiting.
  service->Stop();
  EXPECT_FALSE(service->running());
  ASSERT_TRUE(StepUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->result(), Result::ConnectionError);

  // Without this the stall script would catch the request sent after the restart.
  service->ClearScripts();
  service->Start();
  // The URL is read again because the restarted service may be bound to another port.
  EXPECT_EQ(Get(service->UmsUrl() + "api/initpros?appid=demo")->result(), Result::Success);
  // Starting a service that is already running is an error of the caller.
  EXPECT_THROW(service->Start(), std::logic_error);
}

// What a hostile client sends gets a whole, well-formed answer or a clear refusal; the route never
// runs on a body it did not get.
TEST_F(AccountServiceTest, RangesOversizedBodiesAndBadTextGetWholeAnswers) {
  Options o;
  o.maxBodyBytes = 1024;
  // The limit is an option, so the service is started again with it; the routes are added
  // afterwards so that they belong to this service.
  StartService(o);
  service->AddRoute("GET", "/ums/test/blob", [](const Request&, ServiceContext&) {
    Reply r;
    r.body = std::string(40, 'b');
    return r;
  });
  service->AddRoute("POST", "/ums/test/name", [](const Request& req, ServiceContext&) {
    return Reply::Json({{"name", req.Field("name").value_or("")}, {"bytes", req.body.size()}});
  });
  // A plain HTTP client is used here because the test sets its own Range header and sends escapes
  // that do not decode to valid text.
  httplib::Client client("127.0.0.1", service->port());

  // Overlapping ranges would repeat the body once each: the whole body comes instead.
  for (const char* range : {"bytes=0-", "bytes=0-9", "bytes=0-,0-,0-,0-,0-,0-,0-,0-"}) {
    SCOPED_TRACE(range);
    auto res = client.Get("/ums/test/blob", {{"Range", range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::string(40, 'b'));
    // The route set no content type, so this is the default of a Reply.
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }

  struct BodyCase {
    const char* name;
    std::string body;
    int status;
  };
  // The prefix "name=x&pad=" is 11 bytes long, so the bodies have 1011, 2011 and 1048587 bytes
  // against a limit of 1024.
  const BodyCase bodies[] = {
      {"within the limit", "name=x&pad=" + std::string(1000, 'p'), 200},
      {"over the limit", "name=x&pad=" + std::string(2000, 'p'), 413},
      {"far over the limit", "name=x&pad=" + std::string(1 << 20, 'p'), 413},
  };
  for (const auto& c : bodies) {
    SCOPED_TRACE(c.name);
    // Clearing the record lets the count below speak for this case alone. A body refused with 413
    // must leave it at 0.
    service->ClearRequests();
    auto res = client.Post("/ums/test/name?q=1", c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(service->RequestCount(), c.status == 200 ? 1u : 0u) << "the route ran";
  }

  // Text that is not UTF-8 is answered with U+FFFD in its place, in a route's answer and in the
  // not-found answer alike.
  auto named = client.Post("/ums/test/name", "name=a%FFb", "application/x-www-form-urlencoded");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The message checked further down needs no split, since "n" is not a hex digit.
  EXPECT_EQ(nlohmann::json::parse(named->body)["name"], "a\xEF\xBF\xBD" "b");
  auto missing = client.Get("/ums/%FFnothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(nlohmann::json::parse(missing->body)["message"], "not found: /ums/\xEF\xBF\xBDnothing");
}

TEST(FormDecodeTest, DecodesPlusPercentAndKeepsBadEscapes) {
  // Hex digits are accepted in either case: %2B gives a plus sign and %3d an equals sign.
  EXPECT_EQ(FormDecode("a+b%2B%2F%3d"), "a b+/=");
  EXPECT_EQ(FormDecode("%E4%B8%AD"), "\xE4\xB8\xAD");
  // A percent sign without two hex digits after it stays as it is, and nothing behind it is lost.
  EXPECT_EQ(FormDecode("100%"), "100%");
  EXPECT_EQ(FormDecode("%zz%4"), "%zz%4");
  // The empty piece between the two ampersands is dropped, which leaves four fields. Only the
  // first equals sign separates name from value, so "c=x=y" gives "x=y"; a missing value or name
  // becomes an empty string.
  Fields f = ParseFields("a=1&&b&c=x=y&=v");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(f[2], (std::pair<std::string, std::string>{"c", "x=y"}));
  EXPECT_EQ(f[3], (std::pair<std::string, std::string>{"", "v"}));
}

class HttpsServiceTest : public test_support::ServiceTest {
 protected:
  // Makes a certificate for the given host names and starts the service with it. The certificate's
  // path is only stored in ca_, so a test decides itself when the client begins to trust it.
  AccountService& StartHttps(const std::vector<std::string>& names) {
    auto files = MakeSelfSignedCertificate(temp_->path() / "tls", names);
    ca_ = files.certFile;
    Options o;
    o.certFile = files.certFile;
    o.keyFile = files.keyFile;
    return StartService(o);
  }
  std::string ca_;
};

TEST_F(HttpsServiceTest, ServesTlsToAClientThatTrustsTheCertificate) {
  StartHttps({"127.0.0.1", "localhost"});
  EXPECT_TRUE(service->https());
  ASSERT_TRUE(service->UmsUrl().starts_with("https://127.0.0.1:"));
  const std::string url = service->UmsUrl() + "api/initpros?appid=demo";

  // The system's CA bundle does not know the certificate.
  auto untrusted = Get(url);
  EXPECT_EQ(untrusted->result(), Result::ConnectionError);
  EXPECT_EQ(untrusted->error(), "Unable to complete SSL connection");

  // The same URL that failed above must now succeed, so trust in the certificate is the only thing
  // that changed.
  WebRequest::SetCertificateAuthorityFile(ca_);
  auto trusted = Get(url);
  EXPECT_EQ(trusted->result(), Result::Success) << trusted->error();
  EXPECT_TRUE(nlohmann::json::parse(trusted->text())["success"].get<bool>());

  WWWForm form;
  form.AddField("sig", "a+b/c==");
  auto post = Send(WebRequest::Post(service->UmsUrl() + "api/no-such-route", form));
  EXPECT_EQ(post->responseCode(), 404);
  // The path has no route, yet the request was decoded and recorded, so the escaped signature can
  // be checked over TLS.
  EXPECT_EQ(service->Requests().back().Field("sig"), "a+b/c==");

  service->Script("/ums/api/initpros", ScriptedAnswer::Drop().Times(1));
  EXPECT_EQ(Get(url)->result(), Result::ConnectionError);
}

TEST_F(HttpsServiceTest, CertificateForAnotherHostIsRefused) {
  StartHttps({"service.example"});
  WebRequest::SetCertificateAuthorityFile(ca_);
  auto req = Get(service->UmsUrl() + "api/initpros?appid=demo");
  EXPECT_EQ(req->result(), Result::ConnectionError);
  EXPECT_EQ(req->error(), "Unable to complete SSL connection");
}

TEST(AccountServiceStartTest, RefusesBadTlsSettingsAndTakenPorts) {
  // A certificate without a key is a bad combination of settings and gives invalid_argument; a
  // complete pair whose files cannot be read gives runtime_error.
  Options half;
  half.certFile = "/nonexistent/cert.pem";
  EXPECT_THROW(AccountService(half).Start(), std::invalid_argument);
  Options missing;
  missing.certFile = "/nonexistent/cert.pem";
  missing.keyFile = "/nonexistent/key.pem";
  EXPECT_THROW(AccountService(missing).Start(), std::runtime_error);

  // This service stays alive to the end of the test and so keeps its port taken for the second
  // one. Taking the port from Start avoids a fixed number that might be in use.
  AccountService first;
  Options same;
  same.port = first.Start();
  EXPECT_THROW(AccountService(same).Start(), std::runtime_error);
}

}  // namespace
}  // namespace account_service
