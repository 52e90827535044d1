// The log-service backend against the real local account service, over the engine's web
// requests on 127.0.0.1: what arrives is exactly what was built.
#include "sdk/core/runtime_info.h"
#include "sdk/testing/trace_test_support.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

namespace com::zarn::sdk::test_support {
namespace {

using ::testing::ElementsAreArray;

// Sends trace events through the real web transport to a service owned by the fixture. The base
// class is set up first and torn down last, with the service running in between.
class ZarnTraceServiceTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    WebTransport::Set(nullptr);
    service_.Start();
  }
  void TearDown() override {
    service_.Stop();
    TraceTest::TearDown();
  }

  std::vector<account_service::Request> LogRequests() const {
    std::vector<account_service::Request> out;
    for (const auto& r : service_.Requests())
      if (r.path == account_service::kLogPath) out.push_back(r);
    return out;
  }

  account_service::AccountService service_;
};

TEST_F(ZarnTraceServiceTest, TheReceivedAddressParsesBackIntoTheSentPairs) {
  auto cfg = TraceConfig(service_.BaseUrl() + account_service::kLogPath);
  cfg->WebUrl = service_.UmsUrl();
  auto obj = engine::SceneObject::Create("sdk");
  obj->SetActive(false);
  sdk = obj->AddComponent<ZarnSDK>();
  sdk->_config = cfg;
  sdk->_location_url = service_.BaseUrl() + account_service::kLocationPath;
  obj->SetActive(true);
  ZarnSDK::Initialize();
  // The location is awaited too, because its ip is compared with the one in the request.
  ASSERT_TRUE(StepUntil([] { return ZarnSDK::IsInited() && ZarnSDK::Runtime()->location() != nullptr; }));

  // Maps the event to a name with a space and a slash, so the name has to be escaped as well:
  // "level_up" must arrive as "level up/1".
  Tracer()->SetConfig("key,zarn\nlevel_up,level up/1\n");
  Tracer()->SetDeviceToOpenId();
  // One value of each kind: true arrives as "True", 0.25 as "0.25" and null as an empty string.
  Tracer()->LogEvent("level_up", std::make_shared<TraceParams>(TraceParams{
                                     {"level", 3}, {"hero", "\xC3\x86lf & co=1+1"}, {"ratio", 0.25}, {"win", true}, {"note", nullptr}}));
  // The service records the request before the client has handled the answer, so the end of
  // sending is awaited as well; the "Report done" line is checked below.
  ASSERT_TRUE(StepUntil([&] { return !LogRequests().empty() && !Zarn()->sending(); }));

  auto requests = LogRequests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.verb, "GET");
  // The time stamp cannot be known beforehand and is taken from the request; if it were missing,
  // the "?" would fail the comparison.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"event", "level up/1"}, {"ts", r.Field("ts").value_or("?")}, {"level", "3"}, {"hero", "\xC3\x86lf & co=1+1"},
      {"ratio", "0.25"},       {"win", "True"},                     {"note", ""}};
  // The resident pairs follow the event's own, and the matcher checks order and number, so an
  // extra field fails too.
  for (const auto& kv : Zarn()->resident()) expected.push_back(kv);
  EXPECT_THAT(r.fields, ElementsAreArray(expected));
  EXPECT_EQ(r.Field("distinct_id"), ZarnSDK::Runtime()->device_id);
  EXPECT_EQ(r.Field("ip"), ZarnSDK::Runtime()->location()->ip);
  EXPECT_FALSE(r.Field("ip").value_or("").empty());
  EXPECT_TRUE(log().Contains("ZarnSDK.Trace.Zarn.Report done:level up/1"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
