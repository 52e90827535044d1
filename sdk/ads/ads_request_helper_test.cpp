// The dormant ad request loop: the loop's limits, the configuration text, the weighted draw, the
// placeholder hand-over, the callback router, exceptions and the main-thread queue.
#include "sdk/ads/ads_request_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace com::zarn::sdk {
namespace {

using Helper = AdsRequestHelper;
using Status = Helper::RequestLoop::Status;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A scriptable ad source.
class FakeSource : public Helper::BaseDriver {
 public:
  explicit FakeSource(std::string name = "Fake") : name_(std::move(name)) {}
  // Keeps the receiver through the base class's `callback`, which the Report methods lock before
  // each use. A report made after the receiver has gone is dropped silently.
  void Init(const Helper::CallbackPtr& cb) override { callback = cb; }
  bool isLoaded() override {
    // Lets a test raise an exception from deep inside the driver chain. `loaded` is not consulted
    // in that case.
    if (throwOnLoaded) throw std::runtime_error("source broke");
    return loaded;
  }
  bool isBusy() override { return busy; }
  bool isPlaying() override { return false; }
  bool Show() override {
    // Counts every attempt, refused ones included, so a test can tell "asked and refused" from
    // "never asked".
    ++shows;
    return showAnswer;
  }
  // Records only the time and never answers by itself. A load or failure reaches the chain only
  // when the test calls one of the Report methods, which is how a silent source is simulated.
  void doRequest() override { requests.push_back(engine::Time::realtimeSinceStartup()); }
  std::string getName() override { return name_; }
  // Reports as a real source would.
  void ReportLoad() {
    if (auto cb = callback.lock()) cb->onLoad(this, name_);
  }
  void ReportFail(const std::string& msg) {
    if (auto cb = callback.lock()) cb->onFail(this, msg);
  }
  void ReportClose() {
    if (auto cb = callback.lock()) cb->onClose(this, name_);
  }

  bool loaded = false, busy = false, showAnswer = true, throwOnLoaded = false;
  int shows = 0;
  std::vector<float> requests;

 private:
  std::string name_;
};

// Writes every report it gets as "tag:kind:text".
class Recorder : public Helper::AdsCallback {
 public:
  // All recorders of a test share one list, so the order of entries also shows the order in which
  // different receivers were called. The tag tells them apart.
  Recorder(std::string tag, std::shared_ptr<std::vector<std::string>> seen) : tag_(std::move(tag)), seen_(std::move(seen)) {}
  void onRequest(Helper::AdsDriver*, const std::string& n) override { Note("request", n); }
  void onLoad(Helper::AdsDriver*, const std::string& n) override { Note("load", n); }
  void onFail(Helper::AdsDriver*, const std::string& m) override { Note("fail", m); }
  void onOpen(Helper::AdsDriver*, const std::string& n) override { Note("open", n); }
  void onClose(Helper::AdsDriver*, const std::string& n) override { Note("close", n); }
  void onClick(Helper::AdsDriver*, const std::string& n) override { Note("click", n); }
  void onReward(Helper::AdsDriver*, const std::string& n) override { Note("reward", n); }

 private:
  void Note(const char* kind, const std::string& text) { seen_->push_back(tag_ + ":" + kind + ":" + text); }
  std::string tag_;
  std::shared_ptr<std::vector<std::string>> seen_;
};

// Gives each test a running engine, cleared helper statics and builders for the component and a
// driver chain.
class AdsRequestHelperTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The installed component and the placeholders outlive a single object, so they are cleared on
    // both sides of a test. The engine is set up before this and torn down after the matching call
    // in TearDown.
    Helper::ResetStatics();
  }
  void TearDown() override {
    Helper::ResetStatics();
    EngineTest::TearDown();
  }

  engine::Ref<Helper> Install() {
    auto obj = engine::SceneObject::Create("ads");
    return obj->AddComponent<Helper>();
  }

  struct Chain {
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<Helper::WrappedDriver> wrapped;
    std::shared_ptr<Helper::CombinedDriver> combined;
    std::shared_ptr<Helper::WrappedAdapter> adapter;
  };
  // source -> wrapped 'M' -> combined -> adapter, as the component builds it, with a fake source.
  Chain Build(const std::string& config = "M") {
    Chain c;
    c.source = std::make_shared<FakeSource>();
    c.wrapped = std::make_shared<Helper::WrappedDriver>(c.source);
    auto list = std::make_shared<Helper::CombinedDriver::DriverMap>();
    (*list)['M'] = c.wrapped;
    c.combined = std::make_shared<Helper::CombinedDriver>(list);
    // The text is applied before the adapter exists, so the chain already has its chosen drivers.
    // By the time Build returns, the source knows its receiver and the loop has made its first
    // request. Tests call Install first, because the loop is registered with the component and the
    // wrapped driver uses a queue that the component drains.
    c.combined->updateConfig(config);
    c.adapter = std::make_shared<Helper::WrappedAdapter>(c.combined);
    return c;
  }

  std::shared_ptr<Recorder> NewRecorder(const std::string& tag) { return std::make_shared<Recorder>(tag, seen); }

  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
};

// ---- RequestLoop ----

struct LoopCase {
  // One row sets a loop to `status`, lets `elapsed` seconds pass and gives the expected outcome of
  // a single check. `stillLoaded` is what the loop hears when it asks whether the ad is still
  // there.
  Status status;
  float elapsed;
  bool stillLoaded;
  bool requests;
  const char* report;  // null: none
};

// The limits are inclusive: at exactly 600 s a pending request times out, at 599.5 s it does not.
// A loaded ad expires after 300 s only if the source no longer has it, so the row with 5000 s and
// `stillLoaded` does nothing. A showing ad is given up at 300 s even while loaded.
TEST_F(AdsRequestHelperTest, TheLoopActsAtEachLimitAndNotJustBelow) {
  const std::vector<LoopCase> cases = {
      {Status::REQUESTING, 600.0f, false, true, "ADS Requesting Timeout"},
      {Status::REQUESTING, 599.5f, false, false, nullptr},
      {Status::FAILED, 10.0f, false, true, nullptr},
      {Status::FAILED, 9.5f, false, false, nullptr},
      {Status::LOADED, 300.0f, false, true, "ADS Expired"},
      {Status::LOADED, 299.5f, false, false, nullptr},
      {Status::LOADED, 5000.0f, true, false, nullptr},
      {Status::SHOWING, 300.0f, true, true, "ADS Showing too long"},
      {Status::SHOWING, 299.5f, true, false, nullptr},
      {Status::UNINITIALIZED, 5000.0f, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.status) << " after " << c.elapsed);
    int requests = 0;
    std::vector<std::string> reports;
    // The three functions are, in order, the request, the "still loaded" question and the failure
    // report.
    Helper::RequestLoop loop([&] { ++requests; }, [&] { return c.stillLoaded; }, [&](const std::string& e) { reports.push_back(e); });
    const float start = engine::Time::realtimeSinceStartup();
    loop.status = c.status;
    // Both clocks start together, so `elapsed` holds for whichever one the state is measured
    // against.
    loop.lastRequestTime = start;
    loop.lastLoadedTime = start;
    // The second argument moves the realtime clock. This loop is not registered with a component,
    // so the frame does not run it and the explicit checkRequest below is the only check.
    Step(0, c.elapsed);
    loop.checkRequest();
    EXPECT_EQ(requests, c.requests ? 1 : 0);
    if (c.report)
      EXPECT_THAT(reports, ElementsAre(c.report));
    else
      EXPECT_THAT(reports, IsEmpty());
    // Every action ends in REQUESTING, even a timeout that was REQUESTING already. A check that
    // does not act must leave the state alone.
    EXPECT_EQ(loop.status, c.requests ? Status::REQUESTING : c.status);
  }
}

// At 600 s the timeout requests again at once and also reports a failure. That report comes back
// through the queue and turns the loop to FAILED, so the 10 s rule fires at 610, counted from the
// request at 600. The request at 610 then times out at 1210, and the cycle repeats with 1220.
TEST_F(AdsRequestHelperTest, ASourceThatNeverAnswersFailsAndRequestsEvery600sPlusOnce10sLater) {
  Install();
  auto chain = Build();
  auto rec = NewRecorder("a");
  chain.adapter->AddCallback(rec);
  // 1225 one-second frames reach just past the request at 1220 and stop well before the next
  // timeout at 1820. Whole seconds add up exactly in a float, so the times can be compared for
  // equality.
  for (int i = 0; i < 1225; ++i) Step(1.0f, 1.0f);
  EXPECT_THAT(chain.source->requests, ElementsAre(0.0f, 600.0f, 610.0f, 1210.0f, 1220.0f));
  EXPECT_THAT(*seen, ElementsAre("a:fail:ADS Requesting Timeout", "a:fail:ADS Requesting Timeout"));
}

TEST_F(AdsRequestHelperTest, OnlyLoadFailAndCloseTouchTheLoopAFrameAfterTheReport) {
  auto helper = Install();
  auto chain = Build();
  auto rec = NewRecorder("a");
  chain.adapter->AddCallback(rec);
  auto& loop = *chain.wrapped->loop;
  ASSERT_EQ(helper->loops.size(), 1u);
  EXPECT_EQ(loop.status, Status::REQUESTING);

  chain.source->ReportLoad();
  EXPECT_EQ(loop.status, Status::REQUESTING) << "the report waits for the main thread's frame";
  Step();
  EXPECT_EQ(loop.status, Status::LOADED);
  EXPECT_THAT(*seen, ElementsAre("a:load:Fake"));

  // FakeSource has no helper for these four, so they are called on the wrapped driver directly.
  // Each needs its own Step because the queue runs one action per frame.
  for (auto report : {&Helper::AdsCallback::onOpen, &Helper::AdsCallback::onClick, &Helper::AdsCallback::onReward,
                      &Helper::AdsCallback::onRequest}) {
    ((*chain.wrapped).*report)(chain.source.get(), "Fake");
    Step();
    EXPECT_EQ(loop.status, Status::LOADED);
  }
  chain.source->ReportClose();
  Step();
  EXPECT_EQ(loop.status, Status::REQUESTING);
  // The first request came from Build, the second from the close, without waiting for any limit.
  EXPECT_EQ(chain.source->requests.size(), 2u) << "a close requests again";
  chain.source->ReportFail("no fill");
  Step();
  EXPECT_EQ(loop.status, Status::FAILED);
  EXPECT_THAT(*seen, ElementsAre("a:load:Fake", "a:open:Fake", "a:click:Fake", "a:reward:Fake", "a:request:Fake", "a:close:Fake",
                                 "a:fail:no fill"));
}

TEST_F(AdsRequestHelperTest, AShowCountsFromItsStartAndARefusedShowGivesTheLoopBackItsState) {
  Install();
  auto chain = Build();
  // The source stays loaded throughout, so a false answer below can come only from `showAnswer`.
  chain.source->loaded = true;
  chain.source->ReportLoad();
  Step();
  auto& loop = *chain.wrapped->loop;
  const float loadedAt = loop.lastLoadedTime;
  // Moves the clock off the load time. Without this gap, a refused show that left a fresh time
  // stamp behind would look the same as one that restored the old stamp.
  Step(0, 5.0f);

  chain.source->showAnswer = false;
  EXPECT_FALSE(chain.adapter->Show()) << "the source's answer, not a blanket true";
  EXPECT_EQ(loop.status, Status::LOADED);
  EXPECT_EQ(loop.lastLoadedTime, loadedAt);

  chain.source->showAnswer = true;
  EXPECT_TRUE(chain.adapter->Show());
  EXPECT_EQ(loop.status, Status::SHOWING);
  // Starting a show stamps the loaded time anew, so the 300 s allowed for showing do not include
  // the time the ad spent waiting.
  EXPECT_EQ(loop.lastLoadedTime, engine::Time::realtimeSinceStartup());
  // Both attempts reached the source, so the refusal was its own.
  EXPECT_EQ(chain.source->shows, 2);
}

// ---- configuration text and choice ----

struct ParseCase {
  std::optional<std::string> text;
  // False only for a null text, which leaves the driver list unset. An empty text gives a list
  // that exists but has no entries.
  bool hasDrivers;
  size_t count;
  std::vector<int32_t> rates;
  Helper::CombinedDriver::Strategy strategy;
};

TEST_F(AdsRequestHelperTest, TheConfigurationTextKeepsOnlyWellFormedItems) {
  using S = Helper::CombinedDriver::Strategy;
  // An item is a driver letter, alone or with a positive rate. "M" gets rate 0, and one positive
  // rate anywhere, as in "M5,M", switches the strategy to RANDOM. A repeated letter is kept twice.
  // A zero rate, trailing letters, a letter not in the map or a number too large for 32 bits drops
  // the item, not the whole text.
  const std::vector<ParseCase> cases = {
      {"M", true, 1, {0}, S::PRIORITIZED},        {"M5", true, 1, {5}, S::RANDOM},          {"M0", true, 0, {}, S::PRIORITIZED},
      {"Mx", true, 0, {}, S::PRIORITIZED},        {"Z", true, 0, {}, S::PRIORITIZED},       {"", true, 0, {}, S::PRIORITIZED},
      {",,", true, 0, {}, S::PRIORITIZED},        {"MM5", true, 0, {}, S::PRIORITIZED},     {"M5,M", true, 2, {5, 0}, S::RANDOM},
      {"M99999999999", true, 0, {}, S::PRIORITIZED}, {std::nullopt, false, 0, {}, S::PRIORITIZED},
  };
  Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(null)"));
    auto list = std::make_shared<Helper::CombinedDriver::DriverMap>();
    auto source = std::make_shared<FakeSource>();
    // With a loaded source, a false answer below can come only from the configuration having left
    // it out.
    source->loaded = true;
    (*list)['M'] = source;
    Helper::CombinedDriver combined(list);
    combined.updateConfig(c.text);
    ASSERT_EQ(combined.drivers.has_value(), c.hasDrivers);
    if (!c.hasDrivers) {
      EXPECT_FALSE(combined.isLoaded());
      EXPECT_FALSE(combined.Show());
      // There is no list to look into here, and reading the empty optional further down would be
      // undefined.
      continue;
    }
    EXPECT_EQ(combined.drivers->size(), c.count);
    EXPECT_THAT(combined.rates, ElementsAreArray(c.rates));
    EXPECT_EQ(combined.strategy, c.strategy);
    if (c.count == 0) {
      EXPECT_FALSE(combined.isLoaded());
      EXPECT_FALSE(combined.Show());
      EXPECT_EQ(source->shows, 0);
    }
  }
}

// Drivers are walked in listed order with running totals 0, 3 and 8 for "A,B3,C5". The draw goes
// to the first driver whose total reaches it, so A is chosen only by a draw of exactly 0.
TEST_F(AdsRequestHelperTest, TheWeightedDrawPicksByRateAndARatelessDriverOnlyOnAZeroDraw) {
  auto list = std::make_shared<Helper::CombinedDriver::DriverMap>();
  auto a = std::make_shared<FakeSource>("A"), b = std::make_shared<FakeSource>("B"), c = std::make_shared<FakeSource>("C");
  (*list)['A'] = a;
  (*list)['B'] = b;
  (*list)['C'] = c;
  Helper::CombinedDriver combined(list);
  combined.updateConfig(std::string("A,B3,C5"));
  ASSERT_EQ(combined.strategy, Helper::CombinedDriver::Strategy::RANDOM);

  // Only A is loaded, so the rates of the loaded drivers sum to 0 and there is nothing to draw
  // from.
  a->loaded = true;
  EXPECT_FALSE(combined.isLoaded()) << "a driver without a rate does not count as loaded";
  EXPECT_FALSE(combined.Show()) << "no positive sum";
  b->loaded = c->loaded = true;
  EXPECT_TRUE(combined.isLoaded());

  // The expected counts are running totals over the three draws, not the shows of a single draw.
  struct Draw {
    uint32_t raw;
    int a, b, c;
  };
  // Sum 8: a draw of 0 lands on A (listed first, rate 0), 2 on B, 8 (the sum) on C.
  for (const Draw& d : {Draw{0u, 1, 0, 0}, Draw{0x40000000u, 1, 1, 0}, Draw{0xFFFFFFFFu, 1, 1, 1}}) {
    SCOPED_TRACE(d.raw);
    // Fixes the next random value. 0x40000000 is a quarter of the raw range, thus 2 of the sum 8,
    // which lies above A's total of 0 and within B's 3.
    engine::Random::ScriptNextRaw({d.raw});
    EXPECT_TRUE(combined.Show());
    EXPECT_EQ(a->shows, d.a);
    EXPECT_EQ(b->shows, d.b);
    EXPECT_EQ(c->shows, d.c);
  }
  b->showAnswer = false;
  // The same draw picks B again. Its refusal is returned as it is, without trying C, which is also
  // loaded.
  engine::Random::ScriptNextRaw({0x40000000u});
  EXPECT_FALSE(combined.Show()) << "the chosen source's own answer";

  // Rates whose sum does not fit 32 bits still make a positive sum.
  combined.updateConfig(std::string("B2147483647,C2147483647"));
  // The sum is 4294967294, which would read as -2 in a signed 32-bit integer and make Show refuse.
  // The largest draw lands on the last driver, C, taking its count from 1 to 2.
  ASSERT_EQ(combined.drivers->size(), 2u);
  engine::Random::ScriptNextRaw({0xFFFFFFFFu});
  EXPECT_TRUE(combined.Show());
  EXPECT_EQ(c->shows, 2);
}

// X is in the map but not in the text. Its load and failure must not look like news about the
// configured ads, while its close still passes through.
TEST_F(AdsRequestHelperTest, ReportsOfUnconfiguredDriversAreDroppedForRequestLoadAndFail) {
  auto list = std::make_shared<Helper::CombinedDriver::DriverMap>();
  auto m = std::make_shared<FakeSource>("M"), x = std::make_shared<FakeSource>("X");
  (*list)['M'] = m;
  (*list)['X'] = x;
  auto combined = std::make_shared<Helper::CombinedDriver>(list);
  combined->updateConfig(std::string("M"));
  auto router = std::make_shared<Helper::CallbackRouter>();
  router->AddCallback(NewRecorder("r"));
  combined->Init(router);
  ASSERT_FALSE(x->callback.expired()) << "every listed driver reports to the combined driver";
  // No wrapped driver sits in this chain, so reports arrive at once and no Step is needed.
  x->ReportLoad();
  x->ReportFail("x");
  x->ReportClose();
  m->ReportLoad();
  EXPECT_THAT(*seen, ElementsAre("r:close:X", "r:load:M"));
}

// ---- router and adapters ----

TEST_F(AdsRequestHelperTest, TheRouterRemovesTheFirstEqualEntryAndHonoursTheExclusiveReceiver) {
  Helper::CallbackRouter router;
  auto one = NewRecorder("1"), two = NewRecorder("2"), never = NewRecorder("never");
  router.AddCallback(one);
  router.AddCallback(two);
  router.AddCallback(one);
  // From the list 1, 2, 1 only the first entry goes, which leaves 2, 1. A receiver added twice
  // therefore has to be removed twice.
  router.RemoveCallback(one);
  EXPECT_THAT(router.callbacks, ElementsAre(two, one));

  router.onOpen(nullptr, "n");
  // An exclusive receiver narrows open, close, click and reward to itself. Load and fail still go
  // to everyone, since they concern the ad supply and not one particular show.
  router.SetExclusiveCallback(one);
  router.onOpen(nullptr, "n");
  router.onLoad(nullptr, "n");
  // This receiver was never added to the list, so the four calls from onOpen to onReward reach
  // nobody, and only the failure is heard.
  router.SetExclusiveCallback(never);
  router.onOpen(nullptr, "n");
  router.onClose(nullptr, "n");
  router.onClick(nullptr, "n");
  router.onReward(nullptr, "n");
  router.onFail(nullptr, "f");
  EXPECT_THAT(*seen, ElementsAre("2:open:n", "1:open:n", "1:open:n", "2:load:n", "1:load:n", "2:fail:f", "1:fail:f"));
}

TEST_F(AdsRequestHelperTest, AnExclusiveReceiverStaysUntilTheNextShow) {
  Install();
  auto chain = Build();
  auto one = NewRecorder("1"), two = NewRecorder("2");
  chain.adapter->AddCallback(one);
  chain.adapter->AddCallback(two);
  chain.source->loaded = true;
  // Passing a receiver makes it the exclusive one for this show.
  chain.adapter->Show(two);
  chain.wrapped->onOpen(chain.source.get(), "n");
  chain.wrapped->onReward(chain.source.get(), "n");
  // Two reports are waiting and a frame delivers one, hence two steps.
  Step();
  Step();
  // A show without a receiver clears the exclusive one, so the close below reaches both again.
  chain.adapter->Show();
  chain.wrapped->onClose(chain.source.get(), "n");
  Step();
  EXPECT_THAT(*seen, ElementsAre("2:open:n", "2:reward:n", "1:close:n", "2:close:n"));
}

TEST_F(AdsRequestHelperTest, TheAdapterContainsAThrowingDriver) {
  Install();
  auto chain = Build();
  chain.source->throwOnLoaded = true;
  EXPECT_FALSE(chain.adapter->isLoaded());
  // The fake's own Show never throws and would answer true. The false comes from the loaded
  // question asked on the way, whose exception the adapter logs and turns into a refusal.
  EXPECT_FALSE(chain.adapter->Show());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "source broke"));
}

TEST_F(AdsRequestHelperTest, AThrowingLoopEndsThatFramesStepAndLaterLoopsWait) {
  auto helper = Install();
  int throws = 1, later = 0;
  auto first = std::make_shared<Helper::RequestLoop>(
      [&] {
        // Throws on the first call only, so the next frame can get past this loop.
        if (throws-- > 0) throw std::runtime_error("request broke");
      },
      nullptr, nullptr);
  auto second = std::make_shared<Helper::RequestLoop>([&] { ++later; }, nullptr, nullptr);
  first->status = second->status = Status::FAILED;
  // Replaces the component's loops, with the throwing one in front. The 11 s step below takes both
  // past the 10 s limit of a failed loop.
  helper->loops = {first, second};
  Step(0, 11.0f);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "request broke"));
  Step();
  EXPECT_EQ(later, 1);
}

TEST_F(AdsRequestHelperTest, PlaceholdersAnswerUntilTheComponentThenHandOverWhatTheyHeld) {
  EXPECT_FALSE(Helper::isInitialized());
  Helper::Init();
  EXPECT_FALSE(Helper::isInitialized()) << "Init installs nothing";
  // With no component installed, callers get a placeholder. It is the same object on every call,
  // with a separate one for each kind of ad, and it remembers receivers and configuration for
  // later.
  auto dummy = Helper::getRewardedAdapter();
  EXPECT_EQ(dummy, Helper::getRewardedAdapter());
  EXPECT_NE(dummy, Helper::getInterstitialAdapter());
  EXPECT_FALSE(dummy->isLoaded());
  EXPECT_FALSE(dummy->Show());
  EXPECT_FALSE(dummy->Show(NewRecorder("x")));
  auto one = NewRecorder("1"), two = NewRecorder("2"), gone = NewRecorder("gone");
  dummy->AddCallback(one);
  dummy->AddCallback(gone);
  dummy->AddCallback(two);
  // A receiver removed before the hand-over must not turn up in the real adapter.
  dummy->RemoveCallback(gone);
  dummy->UpdateConfig(std::string("M"));
  // Replaces the pending "M". The two can be told apart later: "M" would give rate 0 and
  // PRIORITIZED, "M7" gives rate 7 and RANDOM.
  dummy->UpdateConfig(std::string("M7"));

  auto helper = Install();
  EXPECT_TRUE(Helper::isInitialized());
  auto real = Helper::getRewardedAdapter();
  ASSERT_NE(real, dummy);
  EXPECT_EQ(real, Helper::getRewardedAdapter()) << "built once";
  auto wrapped = std::dynamic_pointer_cast<Helper::WrappedAdapter>(real);
  ASSERT_TRUE(wrapped);
  EXPECT_THAT(wrapped->callbacks->callbacks, ElementsAre(one, two));
  auto combined = std::dynamic_pointer_cast<Helper::CombinedDriver>(wrapped->driver);
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->strategy, Helper::CombinedDriver::Strategy::RANDOM) << "the last pending text";
  EXPECT_THAT(combined->rates, ElementsAre(7));
  // The interstitial placeholder was handed out above as well, yet only the rewarded adapter has a
  // loop.
  ASSERT_EQ(helper->loops.size(), 1u) << "the loop started with the adapter";
  EXPECT_EQ(helper->loops[0]->status, Status::REQUESTING);
  EXPECT_EQ(combined->drivers->front()->getName(), "MopubRewardedDriver+WrappedDriver");
  EXPECT_FALSE(real->isLoaded()) << "the network drivers never load";

  // The placeholder now forwards.
  auto three = NewRecorder("3");
  dummy->AddCallback(three);
  EXPECT_THAT(wrapped->callbacks->callbacks, ElementsAre(one, two, three));

  // The component is gone only after the next frame, so the Step has to come before the checks.
  engine::Destroy(helper);
  Step();
  EXPECT_FALSE(Helper::isInitialized());
  // Callers go back to the very placeholder they may still hold from before.
  EXPECT_EQ(Helper::getRewardedAdapter(), dummy);
}

// A component that wakes while another is installed is passed over for good: it does not move up
// when the first is destroyed. A component created later, with the place vacant, is installed even
// though the second is still alive.
TEST_F(AdsRequestHelperTest, OnlyTheFirstLiveComponentIsInstalled) {
  auto first = Install();
  auto second = Install();
  EXPECT_EQ(Helper::Installed(), first);
  engine::Destroy(first);
  Step();
  EXPECT_FALSE(Helper::isInitialized()) << "the second one woke while the first was alive";
  auto third = Install();
  EXPECT_EQ(Helper::Installed(), third);
}

TEST_F(AdsRequestHelperTest, ASourceReportingAfterTheComponentWentReachesAQueueStillAlive) {
  auto helper = Install();
  auto chain = Build();
  auto queue = chain.wrapped->queue;
  engine::Destroy(helper);
  Step();
  std::weak_ptr<Helper::MsgQueue> weak = queue;
  // Drops the test's own reference, so from here only the chain can be keeping the queue alive.
  queue.reset();
  // The thread owns a reference to the wrapped driver, as a late network callback might, and
  // releases it when it ends, before join returns.
  std::thread source([w = chain.wrapped] { w->onLoad(w.get(), "late"); });
  source.join();
  ASSERT_FALSE(weak.expired()) << "the wrapped driver keeps its queue";
  // The component that drained the queue is gone, so the report stays in it.
  EXPECT_EQ(weak.lock()->Count(), 1u);
  // The waiting action must not own the wrapped driver. Otherwise driver, queue and action would
  // hold each other and the queue would never be freed.
  chain = {};
  EXPECT_TRUE(weak.expired()) << "and frees it with itself";
}

// ---- queue ----

TEST_F(AdsRequestHelperTest, TheQueueRunsOneActionPerFrameAndAnActionsOwnActionNextFrame) {
  auto helper = Install();
  std::vector<std::string> ran;
  helper->queue->Run([&] {
    ran.push_back("a");
    // An action may queue another while it runs. The new one goes to the back, behind "b", which
    // gives the order a, b, a2.
    helper->queue->Run([&] { ran.push_back("a2"); });
  });
  helper->queue->Run([&] { ran.push_back("b"); });
  Step();
  EXPECT_THAT(ran, ElementsAre("a"));
  Step();
  EXPECT_THAT(ran, ElementsAre("a", "b"));
  Step();
  EXPECT_THAT(ran, ElementsAre("a", "b", "a2"));
  // A further frame with an empty queue must run nothing a second time.
  Step();
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(AdsRequestHelperTest, ProducerThreadsActionsAllArriveOnceEachProducerInOrder) {
  // Used without a component: the test's main thread takes the part of the frame and calls Update
  // itself.
  Helper::MsgQueue queue;
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::pair<int, int>> ran;  // main thread only
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      // `p` and `i` are copied because the action runs later, when the loop has moved on. `ran` is
      // only touched inside Update, so it needs no lock.
      for (int i = 0; i < kEach; ++i) queue.Run([&ran, p, i] { ran.emplace_back(p, i); });
    });
  // Drain while the producers run.
  while (ran.size() < static_cast<size_t>(kProducers * kEach)) {
    queue.Update();
    // Gives the producers a chance to run when nothing is waiting.
    if (queue.Count() == 0) std::this_thread::yield();
  }
  for (auto& t : producers) t.join();
  // One more Update after all producers have ended would bring out an action queued twice, and the
  // size would then exceed 4 * 500 = 2000.
  queue.Update();
  ASSERT_EQ(ran.size(), static_cast<size_t>(kProducers * kEach)) << "each action once";
  // Holds the next number expected from each producer. Producers may interleave freely, but each
  // one's own numbers must rise from 0 without a gap.
  std::vector<int> next(kProducers, 0);
  for (auto [p, i] : ran) {
    EXPECT_EQ(i, next[static_cast<size_t>(p)]) << "producer " << p;
    // Continues from the number actually seen, so one gap is reported once and not for every
    // action after it.
    next[static_cast<size_t>(p)] = i + 1;
  }
}

}  // namespace
}  // namespace com::zarn::sdk
