#pragma once
// One two-argument predicate used as both an ordering comparer and an equality comparer.
//
// Compare never answers 0 and need not be a strict weak order, so it must never reach
// std::sort, std::stable_sort or an ordered container (that is undefined behaviour). Sort
// below is the sort that takes it: whatever the predicate answers, it stays in bounds and
// leaves a permutation of its input.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

template <class T>
class DynamicComparer final {
 public:
  using Func = std::function<bool(T, T)>;

  explicit DynamicComparer(Func func) : _func(std::move(func)) {}

  bool Equals(T x, T y) const { return _func(std::move(x), std::move(y)); }
  int GetHashCode(T obj) const {
    (void)obj;
    return 0;
  }
  // 1 when the predicate holds for (x, y), else -1.
  int Compare(T x, T y) const { return _func(std::move(x), std::move(y)) ? 1 : -1; }

  // Orders the items so that x ends up after y where Compare(x, y) > 0: a stable merge sort
  // for a predicate meaning "x after y". Works on copies and writes back only when done, so a
  // throwing predicate leaves the items as they were.
  void Sort(std::span<T> items) const {
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<T> a(items.begin(), items.end());
    constexpr size_t kRun = 16;
    for (size_t lo = 0; lo < n; lo += kRun) {
      const size_t hi = std::min(lo + kRun, n);
      for (size_t i = lo + 1; i < hi; ++i)
        for (size_t j = i; j > lo && Compare(a[j - 1], a[j]) > 0; --j) std::swap(a[j - 1], a[j]);
    }
    if (n > kRun) {
      std::vector<T> b(a);
      std::vector<T>* src = &a;
      std::vector<T>* dst = &b;
      for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
          const size_t mid = std::min(lo + width, n);
          const size_t hi = std::min(mid + width, n);
          size_t i = lo, j = mid, k = lo;
          while (i < mid && j < hi) {
            if (Compare((*src)[i], (*src)[j]) > 0) (*dst)[k++] = (*src)[j++];
            else (*dst)[k++] = (*src)[i++];
          }
          while (i < mid) (*dst)[k++] = (*src)[i++];
          while (j < hi) (*dst)[k++] = (*src)[j++];
        }
        std::swap(src, dst);
      }
      std::move(src->begin(), src->end(), items.begin());
    } else {
      std::move(a.begin(), a.end(), items.begin());
    }
  }
  void Sort(std::vector<T>& items) const { Sort(std::span<T>(items)); }

  // Hash and equality for hashed containers, e.g.
  // std::unordered_set<T, DynamicComparer<T>::Hasher, DynamicComparer<T>::KeyEqual>
  //     set(0, cmp.hash_function(), cmp.key_eq());
  // Every value lands in one bucket; the predicate should then be an equivalence.
  struct Hasher {
    size_t operator()(const T&) const noexcept { return 0; }
  };
  struct KeyEqual {
    Func func;
    bool operator()(const T& x, const T& y) const { return func(x, y); }
  };
  Hasher hash_function() const { return {}; }
  KeyEqual key_eq() const { return KeyEqual{_func}; }

 private:
  Func _func;
};
