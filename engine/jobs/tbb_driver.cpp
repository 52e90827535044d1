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
  tbb::task_group group;
};

Pool* NewPool(int workers) { return new Pool(workers); }

void DeletePool(Pool* pool) {
  if (!pool) return;
  Wait(pool);
  delete pool;
}

void Run(Pool* pool, void (*fn)(void*), void* ctx) {
  pool->arena.execute([&] { pool->group.run([fn, ctx] { fn(ctx); }); });
}

void Wait(Pool* pool) {
  pool->arena.execute([&] { pool->group.wait(); });
}

void ParallelFor(int n, int grain, void (*chunk)(void*, int, int), void* ctx) {
  tbb::parallel_for(
      tbb::blocked_range<int>(0, n, grain), [chunk, ctx](const tbb::blocked_range<int>& r) { chunk(ctx, r.begin(), r.end()); },
      tbb::simple_partitioner());
}

}  // namespace engine::jobs::detail::tbbdrv
