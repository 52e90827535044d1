/*
 * Collects sequences from Get and Add in one list, duplicates included, that keeps growing until
 * Clear kills and drops them.
 */
#include "foundation/pools/sequence_pool.h"

namespace Ovix::Util {

engine::tween::SequenceRef SequencePool::Get() {
  auto seq = engine::tween::NewSequence();
  mList.push_back(seq);
  return seq;
}

void SequencePool::Add(engine::tween::SequenceRef seq) { mList.push_back(std::move(seq)); }

void SequencePool::Clear() {
  for (const auto& seq : mList)
    if (seq) engine::tween::Kill(seq, false);
  mList.clear();
}

}  // namespace Ovix::Util
