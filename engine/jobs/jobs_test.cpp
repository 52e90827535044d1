/*
 * Checks the job system from the outside: small job structs write known values into native arrays
 * or shared vectors, and a test schedules them, completes the handle and compares what was left
 * behind. A step that ran twice, not at all or too early therefore shows up as a wrong number. The
 * later tests run the same kind of steps over scene transforms and look at grouping by root and at
 * what a main-thread touch completes. The job mode and the chunk observer are shared by the whole
 * process, so tests configure what they need and the fixture puts the defaults back.
 */
#include "engine/jobs/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/jobs/transform_access.h"
#include "engine/testing/engine_test_support.h"

namespace {

using engine::LogLevel;
using engine::jobs::JobHandle;
using engine::jobs::JobMode;
using engine::jobs::JobSystem;
using engine::jobs::NativeArray;

// Adds one to its own element, so a skipped index ends at 0 and a repeated one at 2. Steps need no
// atomics because no two indices share an element.
struct CountJob {
  NativeArray<int> hits;
  void Execute(int i) { hits.Set(i, hits[i] + 1); }
};

// Leaves 3 * i at index i. Apart from index 0, an element still at 0 was not written, as arrays
// start zero-filled.
struct WriteJob {
  NativeArray<int> out;
  void Execute(int i) { out.Set(i, i * 3); }
};

// Reads indices that other chunks of the previous job wrote.
struct ReadJob {
  NativeArray<int> in;
  NativeArray<int> out;
  void Execute(int i) {
    const int n = in.Length();
    // The stride scatters the reads: with n = 50000, i = 7 reads 55433 % 50000 = 5433, far from
    // the chunk that wrote index 7. As 7919 and 50000 share no factor, each input element is read
    // exactly once. The 64-bit product keeps the index right once i passes 271181, where an int
    // would overflow.
    out.Set(i, in[static_cast<int>((static_cast<int64_t>(i) * 7919) % n)] + 1);
  }
};

struct ThrowJob {
  NativeArray<int> hits;
  void Execute(int i) {
    // Throws before the write, so index 5 stays 0. With a batch above 1 the later indices of the
    // same chunk would be lost too, which is why the test using this job schedules it with batch
    // 1.
    if (i == 5) throw std::runtime_error("step five broke");
    hits.Set(i, 1);
  }
};

class JobsTest : public engine::test_support::EngineTest {
 protected:
  void TearDown() override {
    // The observer goes first: the one set by the chunk test refers to locals of a test body that
    // has returned by now, and Configure completes outstanding jobs, whose chunks would still call
    // it.
    JobSystem::SetChunkObserver(nullptr);
    JobSystem::Configure({});
    EngineTest::TearDown();
  }
};

TEST_F(JobsTest, NativeArraysAreZeroFilledViewsOfOneBlock) {
  NativeArray<int> none;
  EXPECT_FALSE(none.IsCreated());
  // A zero-length array still owns a block, one without bytes. That block is what separates it
  // from the default-constructed array above.
  NativeArray<int> empty(0);
  EXPECT_TRUE(empty.IsCreated());
  EXPECT_EQ(empty.Length(), 0);
  NativeArray<double> a(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0.0);
  NativeArray<double> view = a;
  view.Set(2, 1.5);
  EXPECT_EQ(a[2], 1.5);
  EXPECT_THROW(a[5], std::out_of_range);
  // The index is compared as unsigned, so -1 becomes 4294967295 and fails the same single compare
  // as an index past the end.
  EXPECT_THROW(a.Set(-1, 0), std::out_of_range);
  view.Dispose();
  // Dispose drops the block pointer of `view` alone. The other view keeps its pointer and learns
  // of the disposal from the flag in the shared block.
  EXPECT_FALSE(a.IsCreated()) << "disposing one view frees the block for all";
  EXPECT_THROW(a[0], std::logic_error);
  a.Dispose();  // again: nothing
  EXPECT_THROW(NativeArray<int>(-1), std::invalid_argument);
}

struct Mode {
  JobMode mode;
  int workers;
};

TEST_F(JobsTest, EveryIndexRunsOnceInChunksNoLongerThanTheBatch) {
  std::mutex m;
  std::vector<std::pair<int, int>> chunks;
  // A worker count of 1 means the calling thread alone; Serial and Shuffled run on the calling
  // thread whatever the count is.
  for (Mode mode : {Mode{JobMode::Parallel, 4}, Mode{JobMode::Parallel, 1}, Mode{JobMode::Serial, 0}, Mode{JobMode::Shuffled, 0}}) {
    JobSystem::Configure({mode.mode, mode.workers, 7});
    JobSystem::SetChunkObserver([&](int b, int e) {
      // In Parallel mode chunks are reported from the threads that run them, so appends can
      // overlap and need the lock.
      std::lock_guard<std::mutex> lock(m);
      chunks.emplace_back(b, e);
    });
    // The lengths sit around the largest batch: 127 and 128 can fit in one chunk of 128, while 129
    // needs a second one. Length 0 must still give a handle that completes.
    for (int length : {0, 1, 127, 128, 129, 100000})
      for (int batch : {1, 5, 128}) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode.mode) << " workers " << mode.workers << " length "
                                          << length << " batch " << batch);
        chunks.clear();
        CountJob job{NativeArray<int>(length)};
        auto h = engine::jobs::Schedule(job, length, batch);
        h.Complete();
        int wrong = 0;
        for (int i = 0; i < length; ++i) wrong += job.hits[i] != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(log().Count(LogLevel::Exception), 0u) << log().All();
        // Chunks are recorded in the order they ran, which is arbitrary in Parallel and Shuffled.
        // Sorting by begin lets one pass find gaps and overlaps.
        std::sort(chunks.begin(), chunks.end());
        int next = 0;
        bool ok = true;
        for (auto [b, e] : chunks) {
          // For length 129 and batch 128, the chunks (0, 128) and (128, 129) move `next` from 0 to
          // 128 to 129. A gap or an overlap breaks b == next, and an empty chunk breaks e > b.
          // With length 0 the loop has nothing to visit and `next` stays 0, equal to the length.
          ok = ok && b == next && e > b && e - b <= batch;
          next = e;
        }
        EXPECT_TRUE(ok && next == length) << "chunks cover [0, length) without gaps, each at most the batch";
        job.hits.Dispose();
      }
  }
}

TEST_F(JobsTest, BatchBelowOneAndNegativeLengthsAreRefused) {
  CountJob job{NativeArray<int>(4)};
  EXPECT_THROW(engine::jobs::Schedule(job, 4, 0), std::invalid_argument);
  EXPECT_THROW(engine::jobs::Schedule(job, -1, 1), std::invalid_argument);
  // Schedule checks both arguments before it copies the job, so no array was captured. A throw
  // here would fail the test.
  job.hits.Set(0, 1);  // nothing was scheduled, so nothing holds it
}

TEST_F(JobsTest, ADependentSeesEveryWriteOfItsDependency) {
  for (int workers : {1, 2, 8}) {
    JobSystem::Configure({JobMode::Parallel, workers, 1});
    const int n = 50000;
    WriteJob first{NativeArray<int>(n)};
    // `second.in` is a view of `first.out`, so both jobs hold that one block and it can be written
    // or disposed of only after both have let go.
    ReadJob second{first.out, NativeArray<int>(n)};
    auto h1 = engine::jobs::Schedule(first, n, 64);
    // Batch 1 against 64 in the first job makes the chunks of the two jobs differ, so the order
    // has to come from the dependency and not from matching chunks.
    auto h2 = engine::jobs::Schedule(second, n, 1, h1);
    h2.Complete();
    EXPECT_TRUE(h1.IsCompleted());
    int wrong = 0;
    // Expects the dependency's value at the scattered index plus one: for i = 7 that is 5433 * 3 +
    // 1 = 16300. A read that came before the write would give 0 + 1.
    for (int i = 0; i < n; ++i) wrong += second.out[i] != static_cast<int>((static_cast<int64_t>(i) * 7919) % n) * 3 + 1;
    EXPECT_EQ(wrong, 0) << workers;
    EXPECT_EQ(log().Count(LogLevel::Exception), 0u) << log().All();
    h2.Complete();  // again: at once
    JobHandle().Complete();
    first.out.Dispose();  // released by the chain's Complete
    second.out.Dispose();
  }
}

TEST_F(JobsTest, HeldArraysRefuseMainThreadWritesUntilCompleted) {
  JobSystem::Configure({JobMode::Serial, 0, 1});
  WriteJob job{NativeArray<int>(8)};
  NativeArray<int> view = job.out;
  auto h = engine::jobs::Schedule(job, 8, 1);
  EXPECT_TRUE(h.IsCompleted()) << "serial mode runs at once";
  // The work has ended, yet the hold remains: it is dropped by Complete and not by the last step.
  EXPECT_THROW(view.Set(0, 1), std::logic_error);
  EXPECT_THROW(view.AsSpan(), std::logic_error) << "a span for writing is refused as well";
  EXPECT_THROW(view.Dispose(), std::logic_error);
  EXPECT_EQ(view[3], 9) << "reading stays allowed";
  // A dependent's Complete releases its dependency's arrays too.
  ReadJob next{job.out, NativeArray<int>(8)};
  // The block behind `view` is now held by both jobs. Completing `h2` alone has to drop both
  // holds, or the write that follows throws.
  auto h2 = engine::jobs::Schedule(next, 8, 2, h);
  h2.Complete();
  view.Set(0, 1);
  view.AsSpan()[1] = 5;
  EXPECT_EQ(job.out[1], 5) << "the span writes the shared block";
  view.Dispose();
  EXPECT_THROW(job.out.AsSpan(), std::logic_error) << "disposed";
  next.out.Dispose();
}

// A step that holds its thread until the main thread lets it go (or a long guard passes, which
// it reports: the main thread was stuck waiting for it).
struct HoldJob {
  // Schedule copies the job, so the flag lives behind a shared pointer that the copy and the test
  // both reach.
  std::shared_ptr<std::atomic<int>> state;  // 0 scheduled, 1 running, 2 let go, 3 guard passed
  void Execute(int) {
    state->store(1);
    // The guard turns a deadlock into a failed expectation: the step gives up after 20 seconds and
    // leaves 3, where the test expects 1.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state->load() != 2)
      if (std::chrono::steady_clock::now() > guard) {
        state->store(3);
        return;
      }
  }
};

TEST_F(JobsTest, CompletingAJobDoesNotWaitForAnotherOneStillRunning) {
  // Two threads take part, the caller included, so the held step occupies the one worker. The
  // quick job can then finish only if Complete runs its chunks on the main thread.
  JobSystem::Configure({JobMode::Parallel, 2, 1});
  auto state = std::make_shared<std::atomic<int>>(0);
  auto held = engine::jobs::Schedule(HoldJob{state}, 1, 1);
  while (state->load() == 0) std::this_thread::yield();  // a worker took it
  WriteJob quick{NativeArray<int>(64)};
  auto h = engine::jobs::Schedule(quick, 64, 8);
  h.Complete();
  EXPECT_EQ(state->load(), 1) << "the other job is still running";
  EXPECT_EQ(quick.out[63], 189);
  // The release has to come before `held.Complete()`, which would otherwise wait until the guard
  // passes.
  state->store(2);
  held.Complete();
  quick.out.Dispose();
}

TEST_F(JobsTest, AThrowingStepIsLoggedByCompleteAndTheOthersRun) {
  JobSystem::Configure({JobMode::Parallel, 4, 1});
  ThrowJob job{NativeArray<int>(64)};
  auto h = engine::jobs::Schedule(job, 64, 1);
  h.Complete();
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "step five broke"));
  int ran = 0;
  for (int i = 0; i < 64; ++i) ran += job.hits[i];
  // Each hit is 1 and each chunk is a single index, so the sum counts the steps that ran: 64 less
  // the throwing one.
  EXPECT_EQ(ran, 63);
  h.Complete();
  EXPECT_EQ(log().Count(LogLevel::Exception), 1u) << "logged once";
}

// Steps that index outside their arrays: the element check of a job's own view still holds.
struct OutOfRangeJob {
  NativeArray<int> out;
  // -1 matches no step, since indices start at 0, and so switches that kind of failure off.
  int bad_write = -1, bad_read = -1;
  void Execute(int i) {
    // Step 0 writes at -1, and another bad step at the length: 17 writes at 64. These are the two
    // nearest indices outside the array.
    if (i == bad_write) out.Set(i == 0 ? -1 : out.Length(), 1);
    // Step 40 reads 64 + 40 = 104. The read throws before Set is entered, so element 40 stays 0
    // and is missing from the sum.
    if (i == bad_read) out.Set(i, out[out.Length() + i]);
    if (i != bad_write && i != bad_read) out.Set(i, 1);
  }
};

TEST_F(JobsTest, AStepIndexingOutsideItsArrayFailsItsChunk) {
  struct Case {
    const char* name;
    int bad_write, bad_read;
  };
  for (const Case& c : {Case{"write below", 0, -1}, Case{"write at the length", 17, -1}, Case{"read past the end", -1, 40}}) {
    SCOPED_TRACE(c.name);
    for (JobMode mode : {JobMode::Parallel, JobMode::Serial}) {
      JobSystem::Configure({mode, 4, 1});
      // Without clearing, a message from the previous round would satisfy the Contains check
      // below.
      log().Clear();
      OutOfRangeJob job{NativeArray<int>(64), c.bad_write, c.bad_read};
      engine::jobs::Schedule(job, 64, 1).Complete();
      EXPECT_TRUE(log().Contains(LogLevel::Exception, "out of range")) << log().All();
      int ran = 0;
      for (int i = 0; i < 64; ++i) ran += job.out[i];
      EXPECT_EQ(ran, 63) << "only the bad step's chunk failed";
      job.out.Dispose();
    }
  }
}

struct PlaceJob {
  NativeArray<engine::Vector2> pos;
  void Execute(int i, engine::jobs::TransformAccess& t) {
    auto p = pos[i];
    t.SetPosition({p.x, 0, p.y});
  }
};

// Records, per root, the order and thread of its steps (one thread per root, so no lock).
struct OrderJob {
  NativeArray<int> rootOf;
  // One inner vector per root, sized before scheduling. Steps of different roots append to
  // different inner vectors and the outer one is not resized.
  std::shared_ptr<std::vector<std::vector<int>>> order;
  std::shared_ptr<std::vector<std::vector<std::thread::id>>> threads;
  void Execute(int i, engine::jobs::TransformAccess&) {
    (*order)[static_cast<size_t>(rootOf[i])].push_back(i);
    (*threads)[static_cast<size_t>(rootOf[i])].push_back(std::this_thread::get_id());
  }
};

TEST_F(JobsTest, TransformJobsRunEachRootInOrderOnOneThreadAndSkipTheDead) {
  JobSystem::Configure({JobMode::Parallel, 8, 1});
  const int roots = 16, per = 40;
  std::vector<engine::Ref<engine::Transform>> list;
  NativeArray<int> rootOf(roots * per);
  std::vector<engine::Ref<engine::SceneObject>> rootObjects;
  for (int r = 0; r < roots; ++r) rootObjects.push_back(engine::SceneObject::Create("root"));
  for (int k = 0; k < roots * per; ++k) {
    // 7 and 16 share no factor, so neighbours in the list go to different roots (0, 7, 14, 5, ...)
    // and each root gets 40 children. The job has to collect a root's transforms from all over the
    // list.
    int r = (k * 7) % roots;
    auto o = engine::SceneObject::Create("child");
    o->transform()->SetParent(rootObjects[static_cast<size_t>(r)]->transform());
    list.push_back(o->transform());
    rootOf.Set(k, r);
  }
  // Destroyed before the access list is built, and still given a slot: later indices must keep
  // matching `rootOf`.
  engine::DestroyImmediate(list[3]->gameObject());
  // An empty handle (a null entry, as for a mover already gone), late in the list.
  list.push_back(engine::Ref<engine::Transform>());
  auto order = std::make_shared<std::vector<std::vector<int>>>(roots);
  auto threads = std::make_shared<std::vector<std::vector<std::thread::id>>>(roots);
  engine::jobs::TransformAccessList access(list);
  auto h = engine::jobs::Schedule(OrderJob{rootOf, order, threads}, access);
  h.Complete();
  size_t total = 0;
  for (int r = 0; r < roots; ++r) {
    const auto& seq = (*order)[static_cast<size_t>(r)];
    total += seq.size();
    // Indices are appended as the steps run, so a sorted sequence means the root's transforms ran
    // in list order.
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << r;
    const auto& ts = (*threads)[static_cast<size_t>(r)];
    EXPECT_TRUE(std::all_of(ts.begin(), ts.end(), [&](auto id) { return id == ts.front(); })) << r;
  }
  EXPECT_EQ(total, static_cast<size_t>(roots * per - 1)) << "the destroyed transform is skipped";
  rootOf.Dispose();
}

// Roots listed with their children (and twice) share one group; another root's list is not
// held by a job over this one.
TEST_F(JobsTest, TransformJobsGroupRootsWithTheirChildrenAndFenceOnlyTheirHolders) {
  JobSystem::Configure({JobMode::Parallel, 8, 1});
  std::vector<engine::Ref<engine::SceneObject>> roots;
  for (int r = 0; r < 6; ++r) roots.push_back(engine::SceneObject::Create("root"));
  std::vector<engine::Ref<engine::Transform>> list;
  NativeArray<int> rootOf(60);
  for (int k = 0; k < 60; ++k) {
    const int r = k % 6;
    // Entries 0 and 6 are both root 0 itself, so the same transform gets two steps, and those must
    // not run at once.
    if (k < 12) {
      list.push_back(roots[static_cast<size_t>(r)]->transform());  // each root twice
    } else {
      auto o = engine::SceneObject::Create("child");
      o->transform()->SetParent(roots[static_cast<size_t>(r)]->transform());
      // Entry 15 is a grandchild under root 3. Its direct parent is not in the list, so it joins
      // the right group only if grouping looks at the topmost ancestor.
      if (k % 5 == 0) {  // a grandchild
        auto g = engine::SceneObject::Create("grandchild");
        g->transform()->SetParent(o->transform());
        list.push_back(g->transform());
      } else {
        list.push_back(o->transform());
      }
    }
    rootOf.Set(k, r);
  }
  auto order = std::make_shared<std::vector<std::vector<int>>>(6);
  auto threads = std::make_shared<std::vector<std::vector<std::thread::id>>>(6);
  engine::jobs::TransformAccessList access(list);
  auto h = engine::jobs::Schedule(OrderJob{rootOf, order, threads}, access);

  // A second job over other transforms: touching one of them completes it, not the first.
  auto other = engine::SceneObject::Create("other");
  NativeArray<engine::Vector2> pos(1);
  engine::jobs::TransformAccessList otherAccess(std::vector<engine::Ref<engine::Transform>>{other->transform()});
  auto h2 = engine::jobs::Schedule(PlaceJob{pos}, otherAccess);
  (void)other->transform()->position();
  EXPECT_NO_THROW(pos.Set(0, {1, 1})) << "the touch completed the job holding it";
  // The refusal holds even if the first job's steps have already ended, because its arrays stay
  // held until something completes it.
  EXPECT_THROW(rootOf.Set(0, 0), std::logic_error) << "the job over the other list still holds its arrays";
  (void)list[30]->position();
  // Entry 30 belongs to the first list, so reading its position completes that job. The vectors
  // read below are filled from here on.
  EXPECT_NO_THROW(rootOf.Set(0, 0));

  size_t total = 0;
  for (int r = 0; r < 6; ++r) {
    const auto& seq = (*order)[static_cast<size_t>(r)];
    total += seq.size();
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << r;
    const auto& ts = (*threads)[static_cast<size_t>(r)];
    EXPECT_TRUE(std::all_of(ts.begin(), ts.end(), [&](auto id) { return id == ts.front(); })) << r;
  }
  EXPECT_EQ(total, 60u);
  h.Complete();
  h2.Complete();
  rootOf.Dispose();
  pos.Dispose();
}

// The grouping of a list is kept between launches only while every root is the same:
// re-parenting a root that is not itself listed, or re-parenting a listed one, regroups.
TEST_F(JobsTest, ALaterLaunchGroupsByTheRootsOfThatMoment) {
  JobSystem::Configure({JobMode::Shuffled, 0, 3});
  const int roots = 8, n = 64;
  std::vector<engine::Ref<engine::SceneObject>> rootObjects;
  for (int r = 0; r < roots; ++r) rootObjects.push_back(engine::SceneObject::Create("root"));
  std::vector<engine::Ref<engine::Transform>> list;
  // Left at zero, so each step appends to sequence 0 and the order in which groups run becomes
  // visible. Several groups may share one vector only because Shuffled runs them on the calling
  // thread.
  NativeArray<int> slot(n);  // every step records into one sequence
  for (int k = 0; k < n; ++k) {
    auto o = engine::SceneObject::Create("child");
    o->transform()->SetParent(rootObjects[static_cast<size_t>(k % roots)]->transform());
    list.push_back(o->transform());
  }
  engine::jobs::TransformAccessList access(list);
  auto run = [&] {
    auto order = std::make_shared<std::vector<std::vector<int>>>(1);
    auto threads = std::make_shared<std::vector<std::vector<std::thread::id>>>(1);
    engine::jobs::Schedule(OrderJob{slot, order, threads}, access).Complete();
    return (*order)[0];
  };
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[static_cast<size_t>(k)] = k;
  const auto first = run();
  ASSERT_EQ(first.size(), static_cast<size_t>(n));
  // A group holds every eighth entry, such as 0, 8, 16, so running whole groups cannot give 0, 1,
  // 2 whichever group comes first.
  EXPECT_NE(first, all) << "eight roots: eight groups, run in a shuffled order";
  EXPECT_NE(run(), all) << "nothing moved: the same eight groups";

  // The moved roots are not in the list and the listed children keep their direct parent, so the
  // change can be noticed only by looking at the topmost ancestors again.
  for (int r = 1; r < roots; ++r) rootObjects[static_cast<size_t>(r)]->transform()->SetParent(rootObjects[0]->transform());
  EXPECT_EQ(run(), all) << "one root above them all now: one group, in list order";

  list[5]->SetParent(engine::Ref<engine::Transform>());
  list[9]->SetParent(engine::Ref<engine::Transform>());
  std::vector<int> rest;
  const auto split = run();
  for (int k : split)
    if (k != 5 && k != 9) rest.push_back(k);
  ASSERT_EQ(split.size(), static_cast<size_t>(n));
  // The shared group runs 4 and 6 back to back, so entry 5, in a group of its own, cannot land
  // between them under any shuffle.
  EXPECT_NE(split, all) << "the two made roots of their own are groups of their own";
  EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end())) << "the shared root's group stays in list order";
  slot.Dispose();
}

TEST_F(JobsTest, TouchingAHeldTransformOnTheMainThreadCompletesTheJobFirst) {
  JobSystem::Configure({JobMode::Parallel, 4, 1});
  std::vector<engine::Ref<engine::Transform>> list;
  NativeArray<engine::Vector2> pos(100);
  for (int i = 0; i < 100; ++i) {
    list.push_back(engine::SceneObject::Create("m")->transform());
    pos.Set(i, {static_cast<float>(i), static_cast<float>(2 * i)});
  }
  engine::jobs::TransformAccessList access(list);
  using Touch = std::function<void(const engine::Ref<engine::Transform>&)>;
  // Destroying comes last because the other touches need entry 50 alive.
  const std::vector<std::pair<const char*, Touch>> touches = {
      {"read", [](const engine::Ref<engine::Transform>& t) { (void)t->position(); }},
      {"move", [](const engine::Ref<engine::Transform>& t) { t->SetLocalPosition({1, 1, 1}); }},
      {"re-parent", [](const engine::Ref<engine::Transform>& t) { t->SetParent(engine::SceneObject::Create("p")->transform()); }},
      {"destroy", [](const engine::Ref<engine::Transform>& t) { engine::DestroyImmediate(t->gameObject()); }},
  };
  for (const auto& [name, touch] : touches) {
    SCOPED_TRACE(name);
    auto h = engine::jobs::Schedule(PlaceJob{pos}, access);
    touch(list[50]);
    EXPECT_TRUE(h.IsCompleted());
    // Entry 99 is not the one touched: the whole job has to have run, placing (99, 198) at (99, 0,
    // 198). Reading a position completes the job by itself, so IsCompleted is checked before this
    // line.
    EXPECT_EQ(list[99]->position(), (engine::Vector3{99, 0, 198}));
    // Writes back the value element 0 already had, so the next round places the same positions.
    EXPECT_NO_THROW(pos.Set(0, {0, 0})) << "the touch completed the job, releasing its arrays";
    h.Complete();
  }
  EXPECT_FALSE(list[50].alive());
  pos.Dispose();
}

}  // namespace
