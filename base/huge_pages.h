#pragma once
// Memory for large arrays in whole 2 MiB pages, aligned to them and advised for huge pages
// (advice only: where the system gives none, the pages are small).
#include <cstddef>

namespace base {

inline constexpr size_t kHugePage = size_t{2} << 20;

// `bytes` rounded up to whole huge pages (std::bad_alloc where that is not to be had); freed with
// FreeHugePages, which is std::free.
void* AllocateHugePages(size_t bytes);
void FreeHugePages(void* p) noexcept;

}  // namespace base
