/*
 * Adapts oneTBB to opaque handles and plain function pointers, so callers need none of its
 * headers. A Pool wraps the arena, and a Group's tasks are both started and awaited inside it.
 */
#include "engine/jobs/tbb_driver.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace engine::jobs::detail::tbbdrv {

struct Pool {
  explicit Pool(int workers) : arena(workers > 0 ? workers : tbb::task_arena::automatic) { arena.initialize(); }
  tbb::task_arena arena;
};

struct Group {
  tbb::task_group group;
};

Pool* NewPool(int workers) { return new Pool(workers); }

void DeletePool(Pool* pool) { delete pool; }

Group* NewGroup() { return new Group(); }

void DeleteGroup(Group* group) { delete group; }

void Run(Pool* pool, Group* group, void (*fn)(void*), void* ctx) {
  // The task copies fn and ctx because it may start after Run returns; what ctx points to must
  // outlive it.
  pool->arena.execute([&] { group->group.run([fn, ctx] { fn(ctx); }); });
}

void WaitGroup(Pool* pool, Group* group) {
  pool->arena.execute([&] { group->group.wait(); });
}

int Concurrency(Pool* pool) { return pool->arena.max_concurrency(); }

void ParallelFor(int n, int grain, void (*task)(void*, int, int), void* ctx) {
  // Ranges are halved until they fit: n = 10 with grain 4 gives [0,2), [2,5), [5,7), [7,10).
  tbb::parallel_for(
      tbb::blocked_range<int>(0, n, grain), [task, ctx](const tbb::blocked_range<int>& r) { task(ctx, r.begin(), r.end()); },
      tbb::simple_partitioner());
}

}  // namespace engine::jobs::detail::tbbdrv
