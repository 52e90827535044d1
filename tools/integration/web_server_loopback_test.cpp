// Requests through WebServer to the local account service over loopback, with the engine's own
// web requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/core/runtime_info.h"
#include "sdk/core/web_server.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/core/zarn_sdk_host.h"
#include "tools/account_service/routes.h"
#include "tools/account_service/service_test_support.h"

namespace com::zarn::sdk {
namespace {

using account_service::Reply;
using account_service::Request;
using account_service::ServiceContext;

class WebServerLoopbackTest : public account_service::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ZarnSDK::ResetStatics();
    WebTransport::Set(nullptr);
    StartService();
  }
  void TearDown() override {
    engine::Engine::Reset();
    ZarnSDK::ResetStatics();
    ServiceTest::TearDown();
  }

  engine::Ref<ZarnSDK> MakeSdk() {
    auto obj = engine::SceneObject::Create("sdk");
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
  auto init = std::dynamic_pointer_cast<InitializeInfo>(got);
  ASSERT_TRUE(init) << got->ToString();
  EXPECT_TRUE(init->success);
  ASSERT_TRUE(init->data && init->data->country_list);
  EXPECT_FALSE(init->data->country_list->empty());
  auto seen = Seen("/ums/api/initpros");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->verb, "GET");
  EXPECT_EQ(seen->Field("gui"), "1");
  EXPECT_TRUE(seen->Field("rand"));
}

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
  EXPECT_EQ(seen->fields.back().first, "rand");
  EXPECT_EQ(params->Count(), 0u);
}

TEST_F(WebServerLoopbackTest, DeleteSendsItsQuery) {
  service->AddRoute("DELETE", "/ums/api/delUser", [](const Request& req, ServiceContext&) {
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
  ASSERT_TRUE(StepUntil([] { return ZarnSDK::IsInited() && ZarnSDK::Runtime()->location() != nullptr; }));
  EXPECT_TRUE(ZarnSDK::IsSuccessInited());
  EXPECT_FALSE(ZarnSDK::Runtime()->RegionInfos()->empty());
  EXPECT_TRUE(log().Contains("ZarnSDK.OnInit: succ = True, appid = demo"));
  EXPECT_TRUE(log().Contains("ZarnSDK.Host: init result succ = True"));
  EXPECT_TRUE(Seen(account_service::kLocationPath));
}

}  // namespace
}  // namespace com::zarn::sdk

