#pragma once
// Weighted choice on the engine's global random source.
//
//   WeightRandom<>      picks an id
//   WeightRandom<T>     picks an entry object (T derives from WeightRandomDataBase)
//   WeightRandomCount   picks an id, at most `maxcontinuecount` times in a row
//
// A draw takes r in [0, allweight) and walks the entries in insertion order, subtracting each
// weight until r falls below one. Main thread only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "base/type_name.h"

namespace Ovix::Util {

class WeightRandomDataBase {
 public:
  explicit WeightRandomDataBase(int id) : id(id) {}
  virtual ~WeightRandomDataBase() = default;
  int id;
  int weight = 0;
};

class WeightRandomCountData : public WeightRandomDataBase {
 public:
  explicit WeightRandomCountData(int id) : WeightRandomDataBase(id) {}
  // On the previous draw's index: whether the streak is below `maxcount`; otherwise restarts it.
  bool GetCanRandom(int randomindex, int maxcount);
  void RandomSelf(int randomindex);

  int randomcount = 0;
  int lastrandomindex = 0;
};

namespace detail {
// The index the walk picks for `ran`, or -1; `ran` is left as the walk left it.
template <class Entries, class WeightOf>
int Walk(const Entries& list, int& ran, WeightOf weightOf) {
  int64_t r = ran;
  int found = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const int64_t w = weightOf(list[i]);
    if (r < w) {
      found = static_cast<int>(i);
      break;
    }
    r -= w;
  }
  ran = static_cast<int>(r);
  return found;
}
// A fresh draw in [0, allweight); false when the total is negative (nothing is drawn).
bool Draw(int allweight, int& ran);
// Sums weights as the runtime's unchecked integers do.
inline int AddWeight(int total, int weight) {
  return static_cast<int>(static_cast<uint32_t>(total) + static_cast<uint32_t>(weight));
}
inline constexpr const char* kWeightError = "WeightRandom.GetRandom Weight Random Error!!!";
}  // namespace detail

template <class T = void>
class WeightRandom {
  static_assert(std::is_base_of_v<WeightRandomDataBase, T>, "entries derive from WeightRandomDataBase");

 public:
  WeightRandom() = default;
  virtual ~WeightRandom() = default;

  void Add(const std::shared_ptr<T>& t, int weight) {
    t->weight = weight;
    list.push_back(t);
    allweight = detail::AddWeight(allweight, weight);
  }
  int GetAllWeight() const { return allweight; }

  std::shared_ptr<T> GetRandom() {
    if (detail::Draw(allweight, ran)) {
      int i = detail::Walk(list, ran, [](const std::shared_ptr<T>& e) { return e->weight; });
      if (i >= 0) return list[static_cast<size_t>(i)];
    }
    throw std::runtime_error("WeightRandom<" + base::FullTypeName(typeid(*this)) + ">.GetRandom Weight Random Error!!!");
  }

  // Copies the total and the draw into `ret` and appends this chooser's entries (shared).
  std::shared_ptr<WeightRandom<T>> Clone(const std::shared_ptr<WeightRandom<T>>& ret) const {
    ret->allweight = allweight;
    ret->ran = ran;
    ret->list.insert(ret->list.end(), list.begin(), list.end());
    return ret;
  }

  std::vector<std::shared_ptr<T>> list;
  int allweight = 0;
  int ran = 0;
};

template <>
class WeightRandom<void> {
 public:
  WeightRandom() = default;
  virtual ~WeightRandom() = default;
  void Add(int id, int weight);
  int GetRandom();
  // "{id}:{weight} " for every entry.
  virtual std::string ToString() const;

  std::vector<WeightRandomDataBase> list;
  int allweight = 0;
  int ran = 0;
};

class WeightRandomCount {
 public:
  explicit WeightRandomCount(int maxcontinuecount) : maxcontinuecount(maxcontinuecount) {}
  // With the ids 0 to maxcount - 1, each of weight 1.
  WeightRandomCount(int maxcontinuecount, int maxcount);
  void Add(int id, int weight);
  // No id comes up more than `maxcontinuecount` times in a row while another can come up; when
  // none can, the cap is lifted for that draw.
  int GetRandom();

  std::vector<WeightRandomCountData> list;
  int allweight = 0;
  int maxcontinuecount;
  int ran = 0;
  int randomindex = 0;

 private:
  bool Capped(const WeightRandomCountData& e) const { return e.lastrandomindex == randomindex && e.randomcount >= maxcontinuecount; }
  // Whether some entry the walk can reach is not capped.
  bool AnyUncappedDrawable() const;
};

}  // namespace Ovix::Util
