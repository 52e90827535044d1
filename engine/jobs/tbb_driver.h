#pragma once
// The only code that touches oneTBB. Under ThreadSanitizer this file is built without
// instrumentation, like libtbb itself, and the job layer marks the hand-overs it makes.
namespace engine::jobs::detail::tbbdrv {

struct Pool;   // a task arena
struct Group;  // the tasks of one job

Pool* NewPool(int workers);  // workers <= 0: one per hardware thread
void DeletePool(Pool* pool);
Group* NewGroup();
// The group's tasks must have ended (WaitGroup).
void DeleteGroup(Group* group);
// Runs fn(ctx) as a task of the group in the pool (callable from the main thread and from tasks).
void Run(Pool* pool, Group* group, void (*fn)(void*), void* ctx);
// Until every task run in the group so far has ended, helps with the pool's tasks (any of
// them: the wait returns once the group is done and the task in hand has ended).
void WaitGroup(Pool* pool, Group* group);
// Threads that can take part in the pool's work.
int Concurrency(Pool* pool);
// Calls task(ctx, begin, end) over [0, n) in ranges of at most `grain` consecutive indices, one
// TBB task each (simple partitioner), in the current arena.
void ParallelFor(int n, int grain, void (*task)(void*, int, int), void* ctx);

}  // namespace engine::jobs::detail::tbbdrv
