/*
 * Takes blocks from the C heap, so std::free can release them.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace base {

void* AllocateHugePages(size_t bytes) {
  // Without this check the sum below could wrap, and a huge request would yield a small block.
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  (void)::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void FreeHugePages(void* p) noexcept { std::free(p); }

}  // namespace base
