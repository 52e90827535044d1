/*
 * Runs the log-service backend against a scripted transport and inspects the addresses it sends,
 * the log lines it leaves and the state of its queue. The first group covers the address:
 * encoding, the order of parameters, the ids and the text of values. The second covers sending:
 * attempts per outcome, waiting offline, the queue's limit, and the loss of the SDK object. Frames
 * move through Step and Advance, so each test decides when a pending exchange or wait can go on.
 */
#include "sdk/trace/zarn_trace_helper.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "engine/log.h"
#include "engine/web/web_request.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/time_helper.h"
#include "sdk/testing/trace_test_support.h"

namespace com::zarn::sdk::test_support {
namespace {

using Answer = ScriptedTransport::Answer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Lists the keys of a sent address in their order, so that a test can compare the whole sequence
// and notice an extra or misplaced key.
std::vector<std::string> Names(const ScriptedTransport::Sent& s) {
  std::vector<std::string> out;
  for (const auto& [k, v] : s.Fields()) out.push_back(k);
  return out;
}

// Gives the tests an SDK that is ready to send, along with short helpers for the reports, the
// encoding and the parameters.
class ZarnTraceTest : public TraceTest {
 protected:
  // An SDK inited with the log-service backend, a map and the device id as open id.
  void Ready(std::shared_ptr<ZarnConfig> cfg = TraceConfig(),
             const std::string& csv = "key,zarn\nlevel_up,login\nbuy,in app/buy\na,a\nb,b\nc,c\nq,q\ndropped,dropped\nfirst,first\nnext,next") {
    // The SDK object has to exist before Init; the map and the open id follow, so both are in
    // place before a test logs its first event.
    CreateSdk(std::move(cfg));
    Init();
    Tracer()->SetConfig(csv);
    Tracer()->SetDeviceToOpenId();
  }
  std::vector<ScriptedTransport::Sent> Reports() const { return transport->To("log.zarn.test"); }
  static std::string E(const std::string& s) { return engine::EscapeDataString(s); }
  static TraceParamsPtr Params(TraceParams p) { return std::make_shared<TraceParams>(std::move(p)); }
};

// ---- the address ----

TEST_F(ZarnTraceTest, GoldenAddress) {
  Ready();
  Tracer()->LogEvent("level_up", Params({{"level", 3}}));
  // No Step is needed before this: LogEvent starts the routine, which runs up to its first wait
  // and so has already handed over the first attempt.
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string& url = reports[0].attempt.url;
  auto rt = ZarnSDK::Runtime();
  const std::string id = E(rt->device_id);
  ASSERT_FALSE(rt->device_id.empty());
  // Read after the send, so the comparison needs the server time to be in the same second as when
  // the address was built.
  const std::string ts = std::to_string(ZarnSDK::Time()->ServerSeconds());
  EXPECT_THAT(url, StartsWith("https://log.zarn.test/report?event=login&ts=" + ts + "&level=3&language="));
  // The whole address is compared, which fixes the order of the parts: name and time, the event's
  // own parameters, the resident ones from the constructor, then network and distinct_id, which
  // the routine sets just before sending.
  EXPECT_EQ(url, "https://log.zarn.test/report?event=login&ts=" + ts + "&level=3&language=" + E(rt->language) +
                     "&app_id=demo&device_id=" + id + "&machine_code=" + id + "&platform=1&brand=Ovix%20Test%20Device&country_code=" +
                     E(rt->region_code) + "&udid=" + id + "&network=wifi&distinct_id=" + id);
  EXPECT_EQ(reports[0].attempt.verb, HttpVerb::GET);
  EXPECT_EQ(reports[0].attempt.timeout, 5);
}

TEST_F(ZarnTraceTest, ValuesAndKeysArePercentEncodedInTheCallersOrder) {
  Ready();
  // The bytes C3 A9 are the UTF-8 form of one letter and are encoded one by one as %C3%A9. 1e21
  // prints as "1e+21", whose plus sign becomes %2B, and 0.3f must not show the digits of its
  // widened value, 0.30000001192092896.
  Tracer()->LogEvent("buy", Params({{"s", "a b&c=d/\xC3\xA9"},
                                    {"i", -42},
                                    {"d", 0.1},
                                    {"f", 2.5f},
                                    {"f3", 0.3f},
                                    {"big", 1e21},
                                    {"t", true},
                                    {"f2", false},
                                    {"n", nullptr},
                                    {"my key+", "v~._-"}}));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0].attempt.url,
              HasSubstr("?event=in%20app%2Fbuy&ts=" + std::to_string(ZarnSDK::Time()->ServerSeconds()) +
                        "&s=a%20b%26c%3Dd%2F%C3%A9&i=-42&d=0.1&f=2.5&f3=0.3&big=1e%2B21&t=True&f2=False&n=&my%20key%2B=v~._-&language="));
}

TEST(ZarnTraceEscape, KeepsExactlyTheUnreservedSetLikeTheEngine) {
  std::string all;
  // Covers each possible byte, the zero byte included, so the text has to be handled by its length
  // and not as a terminated string.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The leading "x" shows that the function appends and keeps what the buffer held.
  std::string out = "x";
  ZarnTraceHelper::AppendEscaped(out, all);
  EXPECT_EQ(out, "x" + engine::EscapeDataString(all));
}

TEST(ZarnTraceValue, TextOfEachKind) {
  struct Case {
    TraceValue value;
    const char* text;
  };
  // The edges matter most here: the smallest and largest 64-bit integers, a negative zero that
  // keeps its sign, the smallest positive double, and floats that take either path of their
  // constructor.
  const Case cases[] = {
      {TraceValue(), ""},
      {TraceValue(true), "True"},
      {TraceValue(false), "False"},
      {TraceValue(0), "0"},
      {TraceValue(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {TraceValue(uint64_t{9223372036854775807u}), "9223372036854775807"},
      {TraceValue(0.1), "0.1"},
      {TraceValue(0.1f), "0.1"},
      {TraceValue(1.0 / 3.0), "0.3333333333333333"},
      {TraceValue(100.0), "100"},
      {TraceValue(-0.0), "-0"},
      {TraceValue(1e-7), "1e-07"},
      {TraceValue(5e-324), "5e-324"},
      {TraceValue(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {TraceValue(-std::numeric_limits<float>::infinity()), "-inf"},
      {TraceValue("text"), "text"},
      {TraceValue(std::string_view("view")), "view"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text);
  // One above the largest signed value, 9223372036854775807, which the table accepts from the same
  // unsigned type.
  EXPECT_THROW(TraceValue(uint64_t{9223372036854775808u}), std::out_of_range);
}

TEST_F(ZarnTraceTest, ResidentOrderBeforeAndAfterALocation) {
  transport->Script("geo.zarn.test", Answer::Ok(R"({"ip":"203.0.113.9","country_code":"ZZ","country":"France","state":"Île-de-France","city":"Paris"})"));
  // The first report therefore has to take its country_code from the runtime's region code.
  Ready();  // the location answer is not read yet
  ASSERT_FALSE(ZarnSDK::Runtime()->location());
  Tracer()->LogEvent("level_up", Params({{"level", 3}}));
  // These frames let the location answer arrive and the first send finish, so the second event can
  // start at once.
  for (int i = 0; i < 5; ++i) Step();
  ASSERT_TRUE(ZarnSDK::Runtime()->location());
  Tracer()->LogEvent("level_up", Params({{"level", 4}}));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_THAT(Names(reports[0]), ElementsAre("event", "ts", "level", "language", "app_id", "device_id", "machine_code", "platform", "brand",
                                             "country_code", "udid", "network", "distinct_id"));
  // country_code keeps its old place because its value was replaced, while the four new keys stand
  // last, even after network and distinct_id from the first send.
  EXPECT_THAT(Names(reports[1]), ElementsAre("event", "ts", "level", "language", "app_id", "device_id", "machine_code", "platform", "brand",
                                             "country_code", "udid", "network", "distinct_id", "ip", "country", "province", "city"));
  EXPECT_EQ(reports[1].Field("country_code"), ZarnSDK::Runtime()->location()->country_code);
  EXPECT_EQ(reports[1].Field("ip"), "203.0.113.9");
  EXPECT_EQ(reports[1].Field("province"), "Île-de-France");
  EXPECT_EQ(reports[1].Field("city"), "Paris");
}

TEST_F(ZarnTraceTest, ALocationKnownAtConstructionStandsBeforeUdid) {
  auto location = std::make_shared<LocationInfo>();
  location->ip = "198.51.100.1";
  location->country_code = "FR";
  // Set before the SDK is created, so the backend's constructor already finds it and writes the
  // location's keys in the middle of its list.
  ZarnSDK::Runtime()->SetLocaltion(location);
  Ready();
  // Without parameters, language follows directly after ts.
  Tracer()->LogEvent("level_up", nullptr);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(Names(reports[0]), ElementsAre("event", "ts", "language", "app_id", "device_id", "machine_code", "platform", "brand", "ip",
                                             "country_code", "country", "province", "city", "udid", "network", "distinct_id"));
  // The location above has no country, and the key is still sent, with an empty value.
  EXPECT_EQ(reports[0].Field("country"), "");
}

TEST_F(ZarnTraceTest, DistinctIdForTheDeviceAccountIdAfterALoginNeverInTheLog) {
  Ready();
  Tracer()->LogEvent("level_up", nullptr);
  // Lets the first send finish. Otherwise the second event would wait in the queue and be missing
  // from the reports read below.
  Step();
  Tracer()->SetOpenId("acc-secret-1");
  SetNetwork(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  Tracer()->LogEvent("level_up", nullptr);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  const std::string device = ZarnSDK::Runtime()->device_id;
  EXPECT_EQ(reports[0].Field("distinct_id"), device);
  EXPECT_EQ(reports[0].Field("account_id"), std::nullopt);
  // The device's id from the first report stays among the resident parameters after the login, so
  // this report carries both ids.
  EXPECT_EQ(reports[1].Field("distinct_id"), device);
  EXPECT_EQ(reports[1].Field("account_id"), "acc-secret-1");
  EXPECT_EQ(reports[1].Field("network"), "mobile");
  // account_id is a new key when the second event is sent, so it goes behind those already there.
  EXPECT_EQ(Names(reports[1]).back(), "account_id");
  // The send line shows the address, without the account id.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.Zarn.Report:https://log.zarn.test/report?event=login&ts="));
  // The key stays visible in the log line; its value is what must be missing.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "&account_id="));
  EXPECT_THAT(log().All(), Not(HasSubstr("acc-secret-1")));
}

TEST_F(ZarnTraceTest, PurchaseGoesOutWithItsParametersOnly) {
  Ready();
  Tracer()->LogPurchaseEvent("buy", 4.99f, "USD", Params({{"item", "gem"}}));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // Positions 0 and 1 hold event and ts, so the item is the sole parameter between them and the
  // resident ones.
  EXPECT_EQ(Names(reports[0])[2], "item");
  EXPECT_EQ(Names(reports[0])[3], "language");
  EXPECT_THAT(reports[0].attempt.url, Not(HasSubstr("USD")));
  EXPECT_THAT(reports[0].attempt.url, Not(HasSubstr("4.99")));
}

TEST_F(ZarnTraceTest, ResidentParametersGivenBeforeAndAfterTheBackendExists) {
  // No backend exists yet, so the value has to be kept until there is one. The next call shows
  // that an empty value does not reach the report.
  Tracer()->SetZarnResidentParam("channel", "store");
  Tracer()->SetZarnResidentParam("ignored", "");
  Ready();
  // Replaces "store" in place, so channel still stands before extra in the order checked below.
  Tracer()->SetZarnResidentParam("channel", "web");
  Tracer()->SetZarnResidentParam("extra", "1");
  Tracer()->LogEvent("level_up", nullptr);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(Names(reports[0]), ElementsAre("event", "ts", "language", "app_id", "device_id", "machine_code", "platform", "brand",
                                             "country_code", "udid", "channel", "extra", "network", "distinct_id"));
  EXPECT_EQ(reports[0].Field("channel"), "web");
}

// ---- sending ----

struct SendCase {
  const char* name;
  std::vector<Answer> answers;  // for the first event; the next one then succeeds
  // How many requests the first event makes; the test expects one more for the event after it.
  size_t attempts;
  std::vector<std::string> lines;  // lines the first event leaves
  int warnings;
};

// Lets the test framework print a case by its name instead of by its raw bytes.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class ZarnAttemptTest : public ZarnTraceTest, public ::testing::WithParamInterface<SendCase> {};

// Logs two events and gives the first one the case's answers. The second must go out in every
// case, which shows that an event that was given up does not block the queue. With three errors
// there are four requests: three for "first" and one for "next".
TEST_P(ZarnAttemptTest, AttemptsPerOutcome) {
  const SendCase& c = GetParam();
  for (const auto& a : c.answers) transport->Script("event=first", a);
  Ready();
  // Drops the lines of the setup, so the warnings counted below come from sending alone.
  log().Clear();
  Tracer()->LogEvent("first", nullptr);
  Tracer()->LogEvent("next", nullptr);
  // Ten frames leave room for the longest case, which has four requests in a row.
  for (int i = 0; i < 10; ++i) Step();
  auto reports = Reports();
  ASSERT_EQ(reports.size(), c.attempts + 1);
  for (size_t i = 0; i < c.attempts; ++i) EXPECT_EQ(reports[i].Field("event"), "first");
  EXPECT_EQ(reports.back().Field("event"), "next");
  // One attempt at a time, each in a later frame.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].frame, reports[i - 1].frame);
  for (const auto& line : c.lines) EXPECT_TRUE(log().Contains(line)) << line;
  // Connection and data errors are logged as warnings, an HTTP error as plain information, hence
  // zero for the 500 case.
  EXPECT_EQ(log().Count(engine::LogLevel::Warning), static_cast<size_t>(c.warnings));
  EXPECT_TRUE(log().Contains("ZarnSDK.Trace.Zarn.Report done:next"));
  EXPECT_FALSE(Zarn()->sending());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ZarnAttemptTest,
    ::testing::Values(
        SendCase{"ErrorErrorSuccess", {Answer::Fail(), Answer::DataError(), Answer::Ok("")}, 3, {"ZarnSDK.Trace.Zarn.Report done:first"}, 2},
        SendCase{"ThreeErrors",
                 {Answer::Fail(), Answer::DataError(), Answer::Fail("Timeout was reached")},
                 3,
                 {"ZarnSDK.Trace.Zarn.Report network error: Failed to connect", "ZarnSDK.Trace.Zarn.Report network error: Body too large",
                  "ZarnSDK.Trace.Zarn.Report network error: Timeout was reached"},
                 3},
        SendCase{"Http500", {Answer::Http(500, "HTTP/1.1 500 Internal Server Error")}, 1,
                 {"ZarnSDK.Trace.Zarn.Report http error: HTTP/1.1 500 Internal Server Error"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The script holds two failures and then a success, exactly as many answers as there are attempts.
// If waiting offline used up an attempt, the success would not be reached.
TEST_F(ZarnTraceTest, OfflineWaitsInOneSecondStepsWithoutUsingAttempts) {
  transport->Script("event=first", Answer::Fail());
  transport->Script("event=first", Answer::Fail());
  transport->Script("event=first", Answer::Ok(""));
  Ready();
  log().Clear();
  SetNetwork(engine::NetworkReachability::NotReachable);
  Tracer()->LogEvent("first", nullptr);
  // The routine checks at once and then after each second, which gives at least three log lines in
  // this time.
  Advance(3.0f);
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_GE(log().Count(engine::LogLevel::Info), 3u);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.Trace.Zarn.Report invalid network."));

  SetNetwork(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  // The routine may be in the middle of a wait when the network returns, so it can take up to a
  // second to notice.
  Advance(1.0f);
  ASSERT_EQ(Reports().size(), 1u);
  // Offline again between the first and the second attempt.
  SetNetwork(engine::NetworkReachability::NotReachable);
  // The first attempt fails in this time, and the routine goes back to waiting before it makes the
  // second.
  Advance(3.0f);
  EXPECT_EQ(Reports().size(), 1u);
  SetNetwork(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  Advance(2.0f);
  // One request from before the second pause and two after it; the last one succeeds.
  EXPECT_EQ(Reports().size(), 3u);
  EXPECT_TRUE(log().Contains("ZarnSDK.Trace.Zarn.Report done:first"));
}

TEST_F(ZarnTraceTest, QueueHoldsAHundredBesidesTheOneInFlight) {
  // The stalled answer keeps "first" in flight, so the events that follow pile up behind it.
  transport->Script("event=first", Answer::Stall());
  Ready();
  Tracer()->LogEvent("first", nullptr);
  for (int i = 0; i < 100; ++i) Tracer()->LogEvent("q", Params({{"n", i}}));
  EXPECT_EQ(Zarn()->queue_count(), 100u);
  EXPECT_EQ(log().Count(engine::LogLevel::Warning), 0u);
  // The 101st waiting event is refused, and the count stays at 100.
  Tracer()->LogEvent("dropped", nullptr);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Trace.Zarn.Report warning: Queue is full, count = 100, sending = True"));
  EXPECT_EQ(Zarn()->queue_count(), 100u);

  // The stalled event ends after its three attempts; the queue then drains in order.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Step();
    auto firsts = transport->To("event=first");
    ASSERT_EQ(firsts.size(), static_cast<size_t>(attempt + 1));
    // Ends the stalled exchange as a failure, so the next Step leads to another attempt, or after
    // the third to the first queued event.
    firsts.back().exchange->Abort();
  }
  // Stops as soon as the queue is sent; the limit keeps a routine that does not end from hanging
  // the test.
  for (int i = 0; i < 300 && Zarn()->sending(); ++i) Step();
  std::vector<std::string> sent;
  for (const auto& r : transport->To("event=q")) sent.push_back(r.Field("n").value_or("?"));
  ASSERT_EQ(sent.size(), 100u);
  // The numbers 0 to 99 in order show that nothing was lost, repeated or overtaken.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)], std::to_string(i));
  EXPECT_THAT(transport->To("event=dropped"), IsEmpty());
}

TEST_F(ZarnTraceTest, AnEventInFlightWhenTheSdkObjectGoesIsSentByTheNextOne) {
  transport->Script("event=a", Answer::Stall());
  transport->Script("event=a", Answer::Ok(""));
  Ready();
  Tracer()->LogEvent("a", nullptr);
  Tracer()->LogEvent("b", nullptr);
  // Destroying the owner stops the routine in the middle of its send. Its scope then clears the
  // mark and returns "a" to the queue.
  engine().DestroyImmediate(sdk->owner());
  Step();
  EXPECT_FALSE(Zarn()->sending());
  // "a" is back at the head and "b" still waits behind it.
  EXPECT_EQ(Zarn()->queue_count(), 2u);

  sdk = MakeSdk(TraceConfig());
  // The new event is what starts a routine on the new SDK object; the two older events go out
  // ahead of it.
  Tracer()->LogEvent("c", nullptr);
  for (int i = 0; i < 10; ++i) Step();
  std::vector<std::string> events;
  for (const auto& r : Reports()) events.push_back(r.Field("event").value_or("?"));
  // "a" appears twice: once for the request that stalled and once for the repeat.
  EXPECT_THAT(events, ElementsAre("a", "a", "b", "c"));
}

TEST_F(ZarnTraceTest, WithoutAnAddressTheBackendIsInert) {
  Ready(TraceConfig(""));
  auto zarn = Zarn();
  ASSERT_TRUE(zarn);
  EXPECT_FALSE(zarn->reportable());
  // The calls below would normally add resident parameters or queue an event; here each has to
  // leave the backend untouched.
  Tracer()->SetZarnResidentParam("channel", "store");
  Tracer()->UpdateLocationInfo();
  Tracer()->LogEvent("level_up", nullptr);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(zarn->resident().Count(), 0u);
  EXPECT_EQ(zarn->queue_count(), 0u);
  EXPECT_FALSE(zarn->sending());
  EXPECT_THAT(Reports(), IsEmpty());
  // Also looks for the path alone, in case a request went out without the usual host.
  EXPECT_THAT(transport->To("report"), IsEmpty());
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
