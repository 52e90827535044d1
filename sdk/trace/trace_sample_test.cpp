/*
 * Checks the sample from end to end: it runs before the SDK's init, then the test looks at what
 * the log service and a second backend, "adjust", received.
 */
#include "sdk/trace/trace_sample.h"

#include "sdk/testing/trace_test_support.h"

namespace com::zarn::sdk::test_support {
namespace {

using ::testing::ElementsAre;

class TraceSampleTest : public TraceTest {};

TEST_F(TraceSampleTest, EventsLoggedBeforeTheInitReachEveryMappedBackend) {
  auto adjust = AddBackend("adjust");
  CreateSdk();
  ASSERT_TRUE(TraceSample::Run(3));
  EXPECT_TRUE(transport->To("log.zarn.test").empty());
  Init();
  for (int i = 0; i < 5; ++i) Step();
  std::vector<std::string> events;
  for (const auto& r : transport->To("log.zarn.test")) events.push_back(r.Field("event").value_or("?") + " " + r.Field("level").value_or(""));
  // An absent level joins as empty text, hence the trailing space.
  EXPECT_THAT(events, ElementsAre("game_start ", "level_up 3", "purchase "));
  // The map's adjust column is empty for game_start, so two of three events arrive.
  EXPECT_THAT(adjust->calls, ElementsAre("adjust:level_up>lv01[level=3]", "adjust:purchase>buy01[item=starter_pack]"));
  EXPECT_TRUE(log().Contains("TraceSample.Run: 3 events"));
}

}  // namespace
}  // namespace com::zarn::sdk::test_support
