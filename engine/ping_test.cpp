#include "engine/ping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

class PingTest : public test_support::EngineTest {};

TEST_F(PingTest, LoopbackAnswersOrIsRefusedWithAWarning) {
  Ping ping("127.0.0.1");
  // The loopback answers within microseconds; poll for a short while in real time.
  StepUntil([&] { return ping.isDone(); });
  ASSERT_TRUE(ping.isDone());
  if (ping.time() >= 0) {
    EXPECT_LT(ping.time(), 1000);
    EXPECT_EQ(log().Count(LogLevel::Warning), 0u) << log().All();
  } else {
    EXPECT_TRUE(log().Contains(LogLevel::Warning, "Ping: ")) << "a refused ping says why";
  }
}

TEST_F(PingTest, OnlyDottedIPv4IsPinged) {
  for (const char* address : {"", "localhost", "127.1", "1.2.3.256", "1.2.3.4.5", "::1", " 127.0.0.1", "127.0.0.01x"}) {
    Ping ping(address);
    EXPECT_TRUE(ping.isDone()) << address;
    EXPECT_EQ(ping.time(), -1) << address;
  }
}

// A scripted probe: answers after `polls` polls with `ms`.
struct Scripted : Ping::Probe {
  int polls, ms, seen = 0;
  Scripted(int p, int m) : polls(p), ms(m) {}
  bool Poll() override { return ++seen > polls; }
  int TimeMs() const override { return ms; }
};

TEST_F(PingTest, FactoryHookScriptsPings) {
  std::string asked;
  auto previous = Ping::SetFactory([&](const std::string& a) {
    asked = a;
    return std::make_unique<Scripted>(2, 33);
  });
  Ping ping("10.0.0.1");
  EXPECT_EQ(asked, "10.0.0.1");
  EXPECT_FALSE(ping.isDone());
  EXPECT_FALSE(ping.isDone());
  EXPECT_EQ(ping.time(), -1) << "-1 until answered";
  EXPECT_TRUE(ping.isDone());
  EXPECT_EQ(ping.time(), 33);
  EXPECT_TRUE(ping.isDone());
  Ping::SetFactory(previous);
}

}  // namespace
}  // namespace engine
