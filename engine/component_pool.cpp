/*
 * Hands out equal-sized slots under a mutex. Allocate takes the most recently freed slot first and
 * otherwise the next unused one of the current block, adding a block when all are used up.
 */
#include "engine/component_pool.h"

#include <algorithm>
#include <cstdlib>

#include "base/huge_pages.h"

namespace engine::detail {

namespace {
constexpr size_t kFirstBlock = 4096;
using base::kHugePage;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }
}  // namespace

// A free slot stores the list link in its own memory, so it must hold and align a pointer. With
// 8-byte pointers, size 20 and alignment 4 become 24 and 8.
SlotPool::SlotPool(size_t size, size_t align)
    : size_(RoundUp(std::max(size, sizeof(FreeSlot)), std::max(align, alignof(FreeSlot)))),
      align_(std::max(align, alignof(FreeSlot))) {}

SlotPool::~SlotPool() {
  for (const Block& b : blocks_) std::free(b.start);
}

void* SlotPool::Allocate() {
  std::lock_guard lock(mutex_);
  void* p;
  if (free_) {
    p = free_;
    free_ = free_->next;
  } else {
    p = NextFresh();
  }
  ++live_;
  return p;
}

void SlotPool::Free(void* p) noexcept {
  std::lock_guard lock(mutex_);
  if (--live_ == 0) {
    // Nothing of this type is left: start again at the front, in address order.
    free_ = nullptr;
    block_ = 0;
    used_ = 0;
    return;
  }
  auto* slot = static_cast<FreeSlot*>(p);
  slot->next = free_;
  free_ = slot;
}

void* SlotPool::NextFresh() {
  while (block_ < blocks_.size()) {
    const Block& b = blocks_[block_];
    if (used_ < b.slots) return b.start + size_ * used_++;
    ++block_;
    used_ = 0;
  }
  // Blocks double from a page up to a huge page.
  const size_t shift = std::min<size_t>(blocks_.size(), 9);
  size_t bytes = std::max(std::min(kFirstBlock << shift, kHugePage), size_);
  const size_t alignment = bytes >= kHugePage ? kHugePage : std::max<size_t>(align_, 64);
  // aligned_alloc expects a size that is a multiple of the alignment.
  bytes = RoundUp(bytes, alignment);
  // Reserving first means push_back cannot throw and leak the new block.
  blocks_.reserve(blocks_.size() + 1);
  void* mem = alignment == kHugePage ? base::AllocateHugePages(bytes) : std::aligned_alloc(alignment, bytes);
  if (!mem) throw std::bad_alloc();
  blocks_.push_back({static_cast<unsigned char*>(mem), bytes / size_});
  block_ = blocks_.size() - 1;
  // The first slot is returned right here.
  used_ = 1;
  return blocks_.back().start;
}

}  // namespace engine::detail
