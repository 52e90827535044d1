#pragma once
// The only code that touches oneTBB. Under ThreadSanitizer this file is built without
// instrumentation, like libtbb itself, and the job layer marks the hand-overs it makes.
namespace engine::jobs::detail::tbbdrv {

struct Pool;  // a task arena with one task group

Pool* NewPool(int workers);  // workers <= 0: one per hardware thread
void DeletePool(Pool* pool);
// Runs fn(ctx) as a task of the pool (callable from the main thread and from tasks).
void Run(Pool* pool, void (*fn)(void*), void* ctx);
// Helps with the pool's tasks until every task run so far has ended.
void Wait(Pool* pool);
// Threads that can take part in the pool's work.
int Concurrency(Pool* pool);
// Calls chunk(ctx, begin, end) over [0, n) in chunks of at most `chunk_len` consecutive indices,
// in the current arena; each task runs up to `grain` indices, its chunks one after another.
void ParallelFor(int n, int grain, int chunk_len, void (*chunk)(void*, int, int), void* ctx);

}  // namespace engine::jobs::detail::tbbdrv
