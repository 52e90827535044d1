#pragma once
// Storage for components: each component type (with its shared-pointer control block) gets
// slots of its own size in blocks that grow from a few slots to 2 MiB, the large ones advised
// for huge pages. Components of a type made one after another lie one after another, which is
// the order the frame loop visits them in, whatever else was allocated between them.
//
// A slot may be given back on any thread (the last reference to a component can be dropped by
// a worker). Blocks are kept for the life of the process; when a type has no component left,
// its slots are handed out from the start of its first block again. Under AddressSanitizer
// every component gets an allocation of its own, so its checks see each one.
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace engine {
namespace detail {

class SlotPool {
 public:
  SlotPool(size_t size, size_t align);
  // Frees the blocks: only for a pool none of whose slots is in use any more.
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  void* Allocate();
  void Free(void* p) noexcept;

  size_t slotSize() const { return size_; }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  struct Block {
    unsigned char* start;
    size_t slots;
  };
  void* NextFresh();

  const size_t size_;
  const size_t align_;
  std::mutex mutex_;
  FreeSlot* free_ = nullptr;
  std::vector<Block> blocks_;
  size_t block_ = 0;  // the block fresh slots come from
  size_t used_ = 0;   // slots of that block handed out since it became current
  size_t live_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooledComponents = false;
#else
inline constexpr bool kPooledComponents = true;
#endif

// The pool of one allocated type, made on first use and never destroyed: components may
// outlive static destruction.
template <class U>
SlotPool& PoolOf() {
  static SlotPool* pool = new SlotPool(sizeof(U), alignof(U));
  return *pool;
}

}  // namespace detail

// The allocator `AddComponent` makes components with (`std::allocate_shared`).
template <class T>
struct ComponentAllocator {
  using value_type = T;
  ComponentAllocator() = default;
  template <class U>
  ComponentAllocator(const ComponentAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (detail::kPooledComponents && n == 1) return static_cast<T*>(detail::PoolOf<T>().Allocate());
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (detail::kPooledComponents && n == 1) return detail::PoolOf<T>().Free(p);
    ::operator delete(p, n * sizeof(T), std::align_val_t(alignof(T)));
  }
  template <class U>
  bool operator==(const ComponentAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace engine
