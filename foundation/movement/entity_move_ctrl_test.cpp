/*
 * Runs an entity movement controller frame by frame against fake movers, dots, buildings and areas
 * that hand it prepared data and record what it reports back. A frame is OnUpdate, which starts
 * the jobs, then OnFinish, which delivers the results; several tests change or destroy things
 * between the two. The earlier tests trace small scenes with values worked out by hand, while the
 * later ones load seeded random crowds and require bitwise equal positions from the plain and the
 * grid push scan. The fake movers never advance their own position, so repeated frames start from
 * the same input.
 */
#include "foundation/movement/entity_move_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/jobs/jobs.h"
#include "engine/testing/engine_test_support.h"
#include "foundation/random/x_random.h"

namespace {

using BuildData = EntityMoveCtrl::BuildData;
using MoveData = EntityMoveCtrl::MoveData;
using engine::Rect;
using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::jobs::JobMode;
using engine::jobs::JobSystem;

// One delivery as the handler received it, kept by value so that a test can check it after the
// frame.
struct MoveResult {
  bool visible, changed;
  Vector2 pos;
};

// Hands out `data` unchanged in each frame and does not copy the reported position into it. A
// mover at y 1 with offset 1 therefore reports y 2 in its second frame too, not 3.
class TestMover : public EntityMoveCtrl::IMoveShape {
 public:
  TestMover(int mid, MoveData d) : mid_(mid), data(d), obj(SceneObject::Create("mover")) {}
  Ref<engine::Transform> transform() const override { return obj->transform(); }
  int Mid() const override { return mid_; }
  MoveData GetMoveData() const override { return data; }
  void OnMoveReulstHandler(bool v, bool c, Vector2 p) override {
    results.push_back({v, c, p});
    // Runs after the result is stored, so a hook that destroys the controller still leaves this
    // delivery counted.
    if (onResult) onResult();
  }
  int mid_;
  MoveData data;
  Ref<SceneObject> obj;
  std::vector<MoveResult> results;
  // Optional hook run inside the delivery; it lets a test read transforms or destroy objects at
  // that moment.
  std::function<void()> onResult;
};

// A mover that is a component: destroying its object kills it.
class MoverComponent : public engine::Component, public EntityMoveCtrl::IMoveShape {
 public:
  Ref<engine::Transform> transform() const override { return Component::transform(); }
  int Mid() const override { return mid; }
  MoveData GetMoveData() const override { return data; }
  void OnMoveReulstHandler(bool, bool, Vector2) override { ++calls; }
  int mid = 0;
  MoveData data;
  int calls = 0;
};

// Records one flag per culling report, so the length of `seen` also tells how often the dot was
// reported.
class TestDot : public EntityMoveCtrl::IDotShape {
 public:
  TestDot(int mid, Vector2 p) : mid_(mid), pos(p) {}
  Vector2 PositionV2() const override { return pos; }
  int Mid() const override { return mid_; }
  void OnGeometryReulstHandler(bool v) override { seen.push_back(v); }
  int mid_;
  Vector2 pos;
  std::vector<bool> seen;
};

class TestBuild : public EntityMoveCtrl::IBuildShape {
 public:
  explicit TestBuild(BuildData d) : data(d) {}
  void UpdateArea(int i) override {
    area = i;
    // The index must also go into the data handed back, because BuildJob uses it to look up
    // whether the building's area is visible.
    data.area_idx = i;
  }
  BuildData GetBuildData() const override { return data; }
  BuildData data;
  // Stays -1 until the controller assigns an index in OnAreaFinish.
  int area = -1;
};

// Keeps the history of its own flag and start index, but only the latest slice of building flags.
class TestArea : public EntityMoveCtrl::IAreaShape {
 public:
  explicit TestArea(Rect r) : rect(r) {}
  Rect ViewRect() const override { return rect; }
  const std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>>& GetBuilds() const override { return builds; }
  void OnGeometryReulstHandler(bool v, std::span<const bool> all, int start) override {
    visible.push_back(v);
    starts.push_back(start);
    // The slice begins at `start` and is bounded both by the current building list and by the
    // flags left after `start`, because a test may grow or shrink the list after the counts were
    // frozen.
    mine.assign(all.begin() + start, all.begin() + start + static_cast<long>(std::min(builds.size(), all.size() - start)));
  }
  // Returns the building so that the test can alter its data later; circles are made that way, by
  // setting is_circle afterwards.
  std::shared_ptr<TestBuild> AddBuild(Rect r, bool obstruct = false) {
    auto b = std::make_shared<TestBuild>(BuildData{0, obstruct, false, r});
    builds.push_back(b);
    return b;
  }
  Rect rect;
  std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>> builds;
  std::vector<bool> visible;
  std::vector<int> starts;
  std::vector<bool> mine;
};

// Gives both radii the same value, so a pair meets at the same distance whether or not a hero is
// involved. A thrust of 1 makes a push as long as the pusher's own offset.
MoveData Data(Vector2 pos, Vector2 offset, float r2 = 0.5f) {
  MoveData m;
  m.pos = pos;
  m.offset = offset;
  m.radius1 = r2;
  m.radius2 = r2;
  m.thrust = 1;
  return m;
}

// Each test gets a fresh controller on its own scene object.
class MoveCtrlTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ctrl = SceneObject::Create("ctrl")->AddComponent<EntityMoveCtrl>();
  }
  void TearDown() override {
    // The job settings are set through a static call and would otherwise carry over from a
    // parallel test into the next one.
    JobSystem::Configure({});
    EngineTest::TearDown();
  }
  void Frame(Rect view = {0, 0, 10, 10}) {
    ctrl->OnUpdate(view, {0, 0, 0});
    ctrl->OnFinish();
  }
  // One frame over `view` under the given job settings and push scan: the n movers' results.
  std::vector<Vector2> FramePositions(JobSystem::Settings jobs, bool grid, Rect view, int n) {
    JobSystem::Configure(jobs);
    // Set before OnUpdate, since that call prepares the move job which chooses between the two
    // scans.
    ctrl->use_push_grid = grid;
    ctrl->OnUpdate(view, {});
    ctrl->OnFinish();
    // `n` has to match the controller's mover count: CopyTo receives a bare pointer and cannot
    // know how much room there is.
    std::vector<Vector2> out(static_cast<size_t>(n));
    ctrl->pos_results().CopyTo(out.data());
    return out;
  }
  Ref<EntityMoveCtrl> ctrl;
};

// The view spans 0 to 10 on both axes. The corner (0, 0) counts as inside, while x = 10 or y = 10
// counts as outside.
TEST_F(MoveCtrlTest, DotsAreCulledEveryFifthFrameWithHalfOpenEdges) {
  auto inside = std::make_shared<TestDot>(1, Vector2{1, 1});
  auto leftBottom = std::make_shared<TestDot>(2, Vector2{0, 0});
  auto right = std::make_shared<TestDot>(3, Vector2{10, 5});
  auto top = std::make_shared<TestDot>(4, Vector2{5, 10});
  for (auto& d : {inside, leftBottom, right, top}) ctrl->Add(d);
  for (int frame = 1; frame <= 10; ++frame) {
    Frame();
    EXPECT_EQ(ctrl->frame_index(), frame);
    // Integer division gives the expected number of reports: 0 up to frame 4, 1 from frame 5 and 2
    // at frame 10.
    EXPECT_EQ(inside->seen.size(), static_cast<size_t>(frame / 5)) << frame;
  }
  EXPECT_EQ(inside->seen, (std::vector<bool>{true, true}));
  EXPECT_EQ(leftBottom->seen, (std::vector<bool>{true, true}));
  EXPECT_EQ(right->seen, (std::vector<bool>{false, false}));
  EXPECT_EQ(top->seen, (std::vector<bool>{false, false}));

  // A second dot under a known Mid is ignored; a removal of a dot not yet in does not withdraw it;
  // a dot removed and added again before the update stays out.
  ctrl->Add(std::make_shared<TestDot>(1, Vector2{2, 2}));
  auto late = std::make_shared<TestDot>(5, Vector2{3, 3});
  ctrl->Add(late);
  ctrl->Remove(late);
  ctrl->Remove(inside);
  ctrl->Add(inside);
  Frame();
  // Four dots were in, `inside` leaves and `late` joins, so the count is four again; the duplicate
  // under Mid 1 adds nothing.
  EXPECT_EQ(ctrl->dot_count(), 4);
  // These four frames bring the index from 11 to 15, the next culling frame, so `late` gets its
  // first report there.
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(late->seen, std::vector<bool>{true});
  EXPECT_EQ(inside->seen.size(), 2u) << "out since the removal";
}

// Add and Remove only queue a change, and what a pair of them amounts to depends on whether the
// mover was already in at the last update.
TEST_F(MoveCtrlTest, MoverSetChangesApplyAtTheNextUpdate) {
  auto a = std::make_shared<TestMover>(1, Data({1, 1}, {0, 0}));
  auto b = std::make_shared<TestMover>(2, Data({2, 2}, {0, 0}));
  ctrl->Add(a);
  ctrl->Remove(a);  // added since the last update: withdrawn
  Frame();
  EXPECT_EQ(ctrl->move_count(), 0);
  ctrl->Add(b);
  Frame();
  ctrl->Remove(b);
  ctrl->Add(b);  // removed and added again: stays in
  ctrl->Add(std::make_shared<TestMover>(2, Data({9, 9}, {0, 0})));  // same Mid: the first stays
  Frame();
  EXPECT_EQ(ctrl->move_count(), 1);
  // One result from the frame after its first Add and one from the frame after the Remove and Add
  // pair, so that pair cost it no frame.
  EXPECT_EQ(b->results.size(), 2u);
  // The value in force before OnAreaFinish has supplied one.
  EXPECT_EQ(ctrl->move_offset_value(), 0.25f);
  // Sets the new offset value at once, whereas the hero passed along joins the movers only at the
  // next update.
  ctrl->OnAreaFinish(true, 0.5f, a);
  EXPECT_EQ(ctrl->move_offset_value(), 0.5f);
  Frame();
  EXPECT_EQ(ctrl->move_count(), 2) << "the hero joins as a mover";
}

// Building flags of all areas lie in one array in the order the areas were added. With two
// buildings in `near`, the flags of `far` begin at index 2.
TEST_F(MoveCtrlTest, AreasAndBuildingsAreCulledAndReportedWithTheirStartIndex) {
  auto near = std::make_shared<TestArea>(Rect{0, 0, 10, 10});
  auto seen = near->AddBuild({1, 1, 2, 2});
  auto edge = near->AddBuild({10, 0, 5, 5});
  auto far = std::make_shared<TestArea>(Rect{50, 50, 10, 10});
  auto hidden = far->AddBuild({1, 1, 2, 2});
  auto stray = far->AddBuild({1, 1, 2, 2});
  ctrl->Add(near);
  ctrl->Add(far);
  Frame();
  EXPECT_TRUE(near->visible.empty()) << "areas take part only after OnAreaFinish";
  ctrl->OnAreaFinish(false, 0.25f, nullptr);
  // OnAreaFinish numbers the areas and passes the number to each building, before any frame has
  // used them.
  EXPECT_EQ(seen->area, 0);
  EXPECT_EQ(hidden->area, 1);
  stray->data.area_idx = 99;  // out of range: invisible
  stray->data.rect = {50, 50, 2, 2};
  Frame();
  EXPECT_EQ(near->visible, std::vector<bool>{true});
  EXPECT_EQ(far->visible, std::vector<bool>{false});
  EXPECT_EQ(near->starts, std::vector<int>{0});
  EXPECT_EQ(far->starts, std::vector<int>{2});
  // The first building lies within the view; the second begins at x = 10, exactly where the view
  // ends.
  EXPECT_EQ(near->mine, (std::vector<bool>{true, false})) << "an edge contact is no overlap";
  EXPECT_EQ(far->mine, (std::vector<bool>{false, false})) << "a culled area hides its buildings";

  // Grown and shrunk after OnAreaFinish: extras are ignored, missing records keep their last value.
  near->AddBuild({1, 1, 2, 2});
  far->builds.pop_back();
  // Moves the area into view without another OnAreaFinish. Its remaining building at (1, 1) then
  // turns visible, which shows that rects are read anew each frame while counts and start indices
  // are not.
  far->rect = {0, 0, 10, 10};
  Frame();
  // Still 2, although `near` now holds three buildings.
  EXPECT_EQ(far->starts.back(), 2);
  EXPECT_EQ(far->mine, (std::vector<bool>{true})) << "only the frozen count is reported";

  // A repeated OnAreaFinish between OnUpdate and OnFinish completes the jobs and rebuilds.
  ctrl->OnUpdate({0, 0, 10, 10}, {});
  EXPECT_NO_THROW(ctrl->OnAreaFinish(false, 0.25f, nullptr));
  EXPECT_EQ(ctrl->area_count(), 2);
  Frame();
  EXPECT_EQ(near->starts.back(), 0);
  // The rebuild counts three buildings in `near`, which moves the start of `far` from 2 to 3.
  EXPECT_EQ(far->starts.back(), 3) << "the grown area's count is frozen anew";
}

// Stumps and ignored movers keep their position despite a nonzero offset, yet their transforms are
// still written, with the map's y going to world z.
TEST_F(MoveCtrlTest, MoversAreWrittenBackAndStaysReportNoChange) {
  MoveData stump = Data({1, 2}, {1, 0});
  stump.isstump = true;
  MoveData ignored = Data({5, 6}, {1, 0});
  ignored.ignore = true;
  auto s = std::make_shared<TestMover>(1, stump);
  auto g = std::make_shared<TestMover>(2, ignored);
  // Far enough from the other two that no push applies, so it lands exactly on pos + offset =
  // (8.5, 8.25).
  auto w = std::make_shared<TestMover>(3, Data({8, 8}, {0.5f, 0.25f}));
  for (auto& m : {s, g, w}) ctrl->Add(m);
  Frame();
  EXPECT_EQ(s->obj->transform()->position(), (engine::Vector3{1, 0, 2}));
  EXPECT_EQ(g->obj->transform()->position(), (engine::Vector3{5, 0, 6}));
  EXPECT_EQ(w->obj->transform()->position(), (engine::Vector3{8.5f, 0, 8.25f}));
  ASSERT_EQ(s->results.size(), 1u);
  EXPECT_FALSE(s->results[0].changed);
  EXPECT_FALSE(g->results[0].changed);
  EXPECT_TRUE(w->results[0].changed);
  EXPECT_TRUE(w->results[0].visible);
}

// Results are handed out while workers may still be writing the transforms back: whatever a
// handler reads of a mover's transform, or of a child's (through its parents), is the position
// written back this frame.
TEST_F(MoveCtrlTest, HandlersSeeEveryMoverWrittenBack) {
  // Four workers and many movers make it likely that write-back is still running when the first
  // handler is called.
  JobSystem::Configure({JobMode::Parallel, 4, 1});
  const int n = 3000;
  std::vector<std::shared_ptr<TestMover>> movers;
  std::vector<Ref<SceneObject>> children;
  for (int i = 0; i < n; ++i) {
    // Sixty movers per row, 3 apart, with radii adding up to 1 and equal offsets: nobody pushes
    // anybody, and each result is exactly pos + offset.
    movers.push_back(std::make_shared<TestMover>(i, Data({static_cast<float>(i % 60) * 3, static_cast<float>(i / 60) * 3}, {0.5f, 0.25f})));
    ctrl->Add(movers.back());
    children.push_back(SceneObject::Create("child"));
    children.back()->transform()->SetParent(movers.back()->obj->transform(), false);
    // One unit above the parent, so the child's expected world position is the mover's with y = 1.
    children.back()->transform()->SetLocalPosition({0, 1, 0});
  }
  struct Seen {
    int index;
    engine::Vector3 child, mover;
  };
  std::vector<Seen> seen;
  // Reads other movers from within a delivery: the last one, the middle one and the second, so
  // that positions across the whole list are covered.
  movers[0]->onResult = [&] {
    // The children first: they are not in the job's list.
    for (int i : {n - 1, n / 2, 1}) seen.push_back({i, children[static_cast<size_t>(i)]->transform()->position(), {}});
    for (Seen& s : seen) s.mover = movers[static_cast<size_t>(s.index)]->obj->transform()->position();
  };
  Frame();
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    const Vector2 p = movers[static_cast<size_t>(s.index)]->data.pos + Vector2{0.5f, 0.25f};
    EXPECT_EQ(s.mover, (engine::Vector3{p.x, 0, p.y})) << s.index;
    EXPECT_EQ(s.child, (engine::Vector3{p.x, 1, p.y})) << s.index;
  }
}

// The first argument of OnAreaFinish selects this mode; areas then get no visibility report, but
// their buildings still reach the move step.
TEST_F(MoveCtrlTest, AloneModeSkipsCullingButBuildingsStillBlock) {
  auto area = std::make_shared<TestArea>(Rect{0, 0, 10, 10});
  // Covers x from 0.8 to 2.8 and y from -5 to 5, so it blocks the step to (1, 1) for a mover of
  // radius 0.5.
  area->AddBuild({0.8f, -5, 2, 10}, true);
  ctrl->Add(area);
  auto m = std::make_shared<TestMover>(1, Data({0, 0}, {1, 1}));
  // The hero is not added separately; passing it here is enough to make it a mover.
  ctrl->OnAreaFinish(true, 0.25f, m);
  Frame();
  EXPECT_TRUE(area->visible.empty());
  ASSERT_EQ(m->results.size(), 1u);
  // Moving in y alone is free, so the step turns that way and keeps its full length: (1, 1)
  // becomes (0, sqrt 2).
  EXPECT_EQ(m->results[0].pos, (Vector2{0, std::sqrt(2.0f)}));
}

// Covers destruction between OnUpdate and OnFinish, when jobs may still refer to the transforms.
TEST_F(MoveCtrlTest, MoverOrControllerDestroyedMidFrameIsClean) {
  auto obj = SceneObject::Create("m");
  auto comp = obj->AddComponent<MoverComponent>();
  comp->mid = 7;
  comp->data = Data({1, 1}, {1, 0});
  auto other = std::make_shared<TestMover>(8, Data({3, 3}, {0, 1}));
  ctrl->Add(comp.Get());
  ctrl->Add(other);
  Frame();
  EXPECT_EQ(comp->calls, 1);
  ctrl->OnUpdate({0, 0, 10, 10}, {});
  engine::DestroyImmediate(obj);  // completes the result job first
  ctrl->OnFinish();
  // The surviving mover still gets its result for the frame in which its neighbour was destroyed.
  EXPECT_EQ(other->results.size(), 2u);
  Frame();
  EXPECT_EQ(ctrl->move_count(), 1) << "a dead mover counts as removed";

  ctrl->OnUpdate({0, 0, 10, 10}, {});
  engine::DestroyImmediate(ctrl->gameObject());
  EXPECT_FALSE(EntityMoveCtrl::Instance().alive()) << "the instance handle dies with its object";
  Step();
}

// Shapes dropped by their owners leave at the next update; a result handler that destroys the
// controller ends the delivery (clean under AddressSanitizer).
TEST_F(MoveCtrlTest, DeadShapesLeaveAndAHandlerMayDestroyTheController) {
  std::vector<std::shared_ptr<TestMover>> movers;
  for (int i = 0; i < 5; ++i) {
    // Spaced 2 apart with radii adding up to 1, so no pushes occur and each mover goes from y 1 to
    // y 2.
    movers.push_back(std::make_shared<TestMover>(i, Data({static_cast<float>(2 * i), 1}, {0, 1})));
    ctrl->Add(movers.back());
  }
  auto dot = std::make_shared<TestDot>(1, Vector2{1, 1});
  auto keep = std::make_shared<TestDot>(2, Vector2{2, 2});
  ctrl->Add(dot);
  ctrl->Add(keep);
  Frame();
  EXPECT_EQ(ctrl->move_count(), 5);
  // Drops the test's reference, the only one that would keep the mover alive; the count below
  // shows that the controller does not own its shapes.
  movers[1].reset();
  movers[3].reset();
  dot.reset();
  Frame();
  EXPECT_EQ(ctrl->move_count(), 3);
  EXPECT_EQ(ctrl->dot_count(), 1);
  for (int k : {0, 2, 4}) {
    ASSERT_EQ(movers[static_cast<size_t>(k)]->results.size(), 2u) << k;
    // The x value proves that results still reach the right movers after the list has closed its
    // gaps.
    EXPECT_EQ(movers[static_cast<size_t>(k)]->results[1].pos, (Vector2{static_cast<float>(2 * k), 2})) << k;
  }

  movers[2]->onResult = [&] { engine::DestroyImmediate(ctrl->gameObject()); };
  ctrl->OnUpdate({0, 0, 10, 10}, {});
  ctrl->OnFinish();
  // Mover 0 is served before mover 2 destroys the controller and so has three results; mover 4
  // comes later and stays at two.
  EXPECT_EQ(movers[0]->results.size(), 3u);
  EXPECT_EQ(movers[4]->results.size(), 2u) << "no delivery after the controller was destroyed";
  Step();
}

// 10,000 random movers in crowds of about six neighbours, with heroes, stumps and ignored ones,
// give bitwise the same frame whatever the worker count, chunk order or push scan.
TEST_F(MoveCtrlTest, ACrowdFrameIsTheSameWhateverTheSchedule) {
  // A fixed seed gives the same crowd on each run, so a mismatch can be reproduced.
  XRandom rnd(2024);
  const int n = 10000;
  std::vector<std::shared_ptr<TestMover>> movers;
  for (int i = 0; i < n; ++i) {
    MoveData d = Data({static_cast<float>(rnd.nextDouble() * 300), static_cast<float>(rnd.nextDouble() * 300)},
                      {static_cast<float>(rnd.nextDouble() - 0.5), static_cast<float>(rnd.nextDouble() - 0.5)},
                      0.8f + static_cast<float>(rnd.nextDouble()));
    // Replaces the value set by Data, so that pairs with a hero meet at another distance than
    // ordinary pairs.
    d.radius1 = 0.5f + static_cast<float>(rnd.nextDouble());
    d.thrust = rnd.nextInt(1, 4);
    // Indices 0, 2500, 5000 and 7500, so heroes are spread over the whole list.
    d.is_hero = i % 2500 == 0;
    d.isstump = i % 97 == 3;
    d.ignore = i % 89 == 5;
    // Movers without a step push nobody but can still be pushed by others.
    if (i % 31 == 0) d.offset = {0, 0};
    movers.push_back(std::make_shared<TestMover>(i, d));
    ctrl->Add(movers.back());
  }
  auto area = std::make_shared<TestArea>(Rect{0, 0, 300, 300});
  for (int b = 0; b < 64; ++b) {
    auto build = area->AddBuild({static_cast<float>(rnd.nextDouble() * 290), static_cast<float>(rnd.nextDouble() * 290), 4, 4}, true);
    // Makes 16 of the 64 obstacles circles, so both kinds of obstacle handling run.
    if (b % 4 == 0) build->data.is_circle = true;
  }
  ctrl->Add(area);
  ctrl->OnAreaFinish(false, 0.25f, nullptr);

  // The view covers a quarter of the field, but positions are computed for movers outside it as
  // well.
  auto run = [&](JobMode mode, int workers, bool grid) { return FramePositions({mode, workers, 99}, grid, {0, 0, 150, 150}, n); };
  // The serial plain scan adds pushes in index order and serves as the yardstick for the other
  // schedules.
  const auto reference = run(JobMode::Serial, 0, false);
  struct Config {
    const char* name;
    JobMode mode;
    int workers;
    bool grid;
  };
  int moved = 0;
  for (int i = 0; i < n; ++i) moved += !(reference[static_cast<size_t>(i)] == movers[static_cast<size_t>(i)]->data.pos);
  // Guards against an empty success: if hardly anyone moved, equal results would prove nothing.
  EXPECT_GT(moved, n / 2);
  for (const Config& c : {Config{"serial grid", JobMode::Serial, 0, true}, Config{"1 worker grid", JobMode::Parallel, 1, true},
                          Config{"2 workers grid", JobMode::Parallel, 2, true}, Config{"8 workers grid", JobMode::Parallel, 8, true},
                          Config{"8 workers plain", JobMode::Parallel, 8, false}, Config{"shuffled grid", JobMode::Shuffled, 0, true}}) {
    const auto got = run(c.mode, c.workers, c.grid);
    // Compares bytes, not approximate values, because adding floats in another order may change
    // the last bits.
    EXPECT_EQ(std::memcmp(got.data(), reference.data(), sizeof(Vector2) * got.size()), 0) << c.name;
  }
}

// Long steps among many small buildings: the obstacle candidates must reach as far as a step
// (and a slide round a circle) can go.
TEST_F(MoveCtrlTest, LongStepsAmongSmallBuildingsMatchTheFullScan) {
  XRandom rnd(77);
  const int n = 2000;
  std::vector<std::shared_ptr<TestMover>> movers;
  for (int i = 0; i < n; ++i) {
    MoveData d = Data({static_cast<float>(rnd.nextDouble() * 100), static_cast<float>(rnd.nextDouble() * 100)},
                      {static_cast<float>(rnd.nextDouble() - 0.5) * 30, static_cast<float>(rnd.nextDouble() - 0.5) * 30},
                      0.2f + static_cast<float>(rnd.nextDouble()) * 0.3f);
    movers.push_back(std::make_shared<TestMover>(i, d));
    ctrl->Add(movers.back());
  }
  std::vector<std::shared_ptr<TestArea>> areas;
  // Four overlapping areas of 100 buildings each put 400 obstacles on the same field.
  for (int a = 0; a < 4; ++a) {
    areas.push_back(std::make_shared<TestArea>(Rect{0, 0, 100, 100}));
    for (int b = 0; b < 100; ++b) {
      auto build = areas.back()->AddBuild({static_cast<float>(rnd.nextDouble() * 100), static_cast<float>(rnd.nextDouble() * 100), 1, 1}, true);
      build->data.is_circle = b % 3 == 0;
    }
    ctrl->Add(areas.back());
  }
  ctrl->OnAreaFinish(false, 0.25f, nullptr);
  auto run = [&](bool grid) { return FramePositions({JobMode::Parallel, 4, 1}, grid, {0, 0, 100, 100}, n); };
  const auto plain = run(false);
  const auto grid = run(true);
  // Ensures that all n movers took part before their results are compared by index.
  ASSERT_EQ(ctrl->move_count(), n);
  int turned = 0;
  for (int i = 0; i < n; ++i) {
    const MoveData& d = movers[static_cast<size_t>(i)]->data;
    // Counts results that differ from the unhindered step; at least 101 of 2000 are needed for the
    // comparison to mean something.
    turned += !(plain[static_cast<size_t>(i)] == d.pos + d.offset);
  }
  EXPECT_GT(turned, n / 20) << "buildings turned or stopped a good share";
  int differ = 0;
  for (int i = 0; i < n; ++i) differ += std::memcmp(&plain[static_cast<size_t>(i)], &grid[static_cast<size_t>(i)], sizeof(Vector2)) != 0;
  EXPECT_EQ(differ, 0);
}

// A pile where a mover meets more pushers than the grid scan buffers: the grid's cells must
// list movers in ascending index for the merge that takes over, so the sums stay the plain
// scan's.
TEST_F(MoveCtrlTest, APileTooDenseForThePushBufferMatchesThePlainScan) {
  XRandom rnd(5);
  const int n = 400;
  std::vector<std::shared_ptr<TestMover>> movers;
  for (int i = 0; i < n; ++i) {
    // Three of four movers lie within 0.3 of (20, 20) on each axis. With radii adding up to 2, one
    // of them can meet far more than the 64 pushers that the buffer holds.
    const bool pile = i % 4 != 0;
    const float spread = pile ? 0.6f : 40.0f;
    MoveData d = Data({20 + static_cast<float>(rnd.nextDouble() - 0.5) * spread, 20 + static_cast<float>(rnd.nextDouble() - 0.5) * spread},
                      {static_cast<float>(rnd.nextDouble() - 0.5), static_cast<float>(rnd.nextDouble() - 0.5)}, 1.0f);
    d.thrust = rnd.nextInt(1, 4);
    movers.push_back(std::make_shared<TestMover>(i, d));
    ctrl->Add(movers.back());
  }
  ctrl->OnAreaFinish(true, 0.25f, nullptr);
  auto run = [&](bool grid) { return FramePositions({JobMode::Parallel, 4, 1}, grid, {0, 0, 40, 40}, n); };
  const auto plain = run(false);
  const auto grid = run(true);
  int pushed = 0;
  for (int i = 0; i < n; ++i) {
    const MoveData& d = movers[static_cast<size_t>(i)]->data;
    // Differs from the free step because of pushes, as this scene has no buildings.
    pushed += !(plain[static_cast<size_t>(i)] == d.pos + d.offset);
  }
  EXPECT_GT(pushed, n / 2);
  int first_difference = -1;
  // Runs downwards so that the value left at the end is the lowest differing index, the most
  // useful one for tracing a failure.
  for (int i = n - 1; i >= 0; --i)
    if (std::memcmp(&plain[static_cast<size_t>(i)], &grid[static_cast<size_t>(i)], sizeof(Vector2)) != 0) first_difference = i;
  EXPECT_EQ(first_difference, -1);
}

}  // namespace
