#pragma once
// A group of tween sequences that are killed together.
#include <vector>

#include "engine/tween/tween.h"

namespace Ovix::Util {

class SequencePool {
 public:
  SequencePool() = default;
  // A new, empty sequence, remembered in the group.
  engine::tween::SequenceRef Get();
  // Remembers a sequence made elsewhere; null is kept and skipped by Clear.
  void Add(engine::tween::SequenceRef seq);
  // Kills every remembered sequence without completing it, then forgets them all.
  void Clear();
  int Count() const { return static_cast<int>(mList.size()); }

 private:
  std::vector<engine::tween::SequenceRef> mList;
};

}  // namespace Ovix::Util
