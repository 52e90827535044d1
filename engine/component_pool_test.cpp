#include "engine/component_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

// Fills its own bytes with a pattern of its own, so an overlap with another live one shows.
struct Marked : Component {
  explicit Marked(uint8_t tag) : tag(tag) { std::memset(payload, tag, sizeof payload); }
  void Update() override { ++updates; }
  bool Intact() const {
    return std::all_of(std::begin(payload), std::end(payload), [&](uint8_t b) { return b == tag; });
  }
  uint8_t tag;
  int updates = 0;
  uint8_t payload[40];
};
struct Other : Component {
  void Update() override {}
  double value = 1;
};

class ComponentPoolTest : public test_support::EngineTest {};

// Slots of one pool: handed out in address order, given back from any thread, never shared by
// two live slots, and handed out from the front again once all are back.
TEST_F(ComponentPoolTest, SlotsInOrderReusedAndSharedSafelyAcrossThreads) {
  detail::SlotPool pool(72, 8);
  ASSERT_EQ(pool.slotSize(), 72u);
  struct Case {
    const char* name;
    size_t count;  // slots taken at first
    bool fromWorker;  // every other one given back by a worker thread
  };
  const Case cases[] = {{"within the first block", 20, false}, {"over several blocks", 3000, false},
                        {"given back on a worker", 3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char*> slots;
    for (size_t i = 0; i < c.count; ++i) slots.push_back(static_cast<unsigned char*>(pool.Allocate()));
    // One block after another: consecutive slots within a block.
    size_t adjacent = 0;
    for (size_t i = 1; i < slots.size(); ++i) adjacent += slots[i] == slots[i - 1] + pool.slotSize();
    EXPECT_GE(adjacent, slots.size() - 1 - 16) << "slots of a block are not consecutive";
    const unsigned char* first = slots.front();

    std::vector<unsigned char*> back, kept;
    for (size_t i = 0; i < slots.size(); ++i) (i % 2 ? back : kept).push_back(slots[i]);
    auto giveBack = [&] {
      for (auto* p : back) pool.Free(p);
    };
    // The owner takes new slots while the others come back.
    std::vector<unsigned char*> fresh;
    if (c.fromWorker) {
      std::thread worker(giveBack);
      for (size_t i = 0; i < back.size(); ++i) fresh.push_back(static_cast<unsigned char*>(pool.Allocate()));
      worker.join();
    } else {
      giveBack();
      for (size_t i = 0; i < back.size(); ++i) fresh.push_back(static_cast<unsigned char*>(pool.Allocate()));
    }
    std::vector<unsigned char*> live = kept;
    live.insert(live.end(), fresh.begin(), fresh.end());
    for (size_t i = 0; i < live.size(); ++i) std::memset(live[i], static_cast<int>(i & 0xff), pool.slotSize());
    for (size_t i = 0; i < live.size(); ++i)
      for (size_t b = 0; b < pool.slotSize(); ++b) ASSERT_EQ(live[i][b], static_cast<unsigned char>(i & 0xff)) << "slot " << i;
    std::sort(live.begin(), live.end());
    EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end()) << "a slot was handed out twice";

    for (auto* p : live) pool.Free(p);
    void* again = pool.Allocate();
    EXPECT_EQ(again, first) << "an empty pool starts at its front again";
    pool.Free(again);
  }
}

// Components made by AddComponent: one type's lie one after another, they work as ever, and
// the last reference may go on another thread.
TEST_F(ComponentPoolTest, ComponentsOfATypeLieTogetherAndMayBeReleasedOnAnyThread) {
  std::vector<Ref<Marked>> marked;
  for (int i = 0; i < 200; ++i) {
    auto obj = SceneObject::Create("o" + std::to_string(i));
    marked.push_back(obj->AddComponent<Marked>(static_cast<uint8_t>(i)));
    obj->AddComponent<Other>();
  }
  // (A build where every component has an allocation of its own does not place them.)
  if (detail::kPooledComponents) {
    auto at = [&](size_t i) { return reinterpret_cast<std::uintptr_t>(marked[i].raw()); };
    const std::uintptr_t stride = at(1) - at(0);
    EXPECT_LT(stride, 2 * sizeof(Marked)) << "components of a type made one after another are not neighbours";
    size_t adjacent = 0;
    for (size_t i = 1; i < marked.size(); ++i) adjacent += at(i) - at(i - 1) == stride;
    EXPECT_GE(adjacent, marked.size() - 1 - 8) << "a new block now and then, otherwise one after another";
  }
  Step();
  for (auto& m : marked) {
    ASSERT_TRUE(m->Intact());
    EXPECT_EQ(m->updates, 1);
  }

  // Strong references held elsewhere outlive the engine's; the last ones go on a worker while
  // the main thread makes new components of the same type.
  std::vector<std::shared_ptr<Component>> held;
  for (auto& m : marked) held.push_back(std::static_pointer_cast<Component>(m->shared_from_this()));
  for (int i = 0; i < 100; ++i) Destroy(marked[static_cast<size_t>(i)]->gameObject());
  Step();
  std::vector<std::shared_ptr<Component>> released(held.begin(), held.begin() + 100);
  held.erase(held.begin(), held.begin() + 100);
  std::thread worker([list = std::move(released)]() mutable { list.clear(); });
  std::vector<Ref<Marked>> more;
  for (int i = 0; i < 100; ++i) more.push_back(SceneObject::Create("n")->AddComponent<Marked>(static_cast<uint8_t>(200 + i % 50)));
  worker.join();
  Step();
  for (size_t i = 100; i < marked.size(); ++i) {
    ASSERT_TRUE(marked[i]->Intact());
    EXPECT_EQ(marked[i]->updates, 3);
  }
  for (auto& m : more) {
    ASSERT_TRUE(m->Intact());
    EXPECT_EQ(m->updates, 1);
  }
}

}  // namespace
}  // namespace engine
