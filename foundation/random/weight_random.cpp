/*
 * Implements weighted draws by id, with or without a cap on repeats. Adding an entry keeps
 * allweight equal to the wrapping sum of the weights; GetRandom draws below that total and lets
 * the walk turn the number into an entry, throwing when there is none.
 */
#include "foundation/random/weight_random.h"

#include <algorithm>

namespace Ovix::Util {

bool WeightRandomCountData::GetCanRandom(int randomindex, int maxcount) {
  if (randomindex == lastrandomindex) return randomcount < maxcount;
  // A different index means a new streak, so the answer is true even for a maxcount of 0.
  randomcount = 0;
  return true;
}

void WeightRandomCountData::RandomSelf(int randomindex) {
  ++randomcount;
  lastrandomindex = randomindex;
}

namespace detail {
bool Draw(int allweight, int& ran) {
  if (allweight < 0) return false;
  ran = engine::Random::Range(0, allweight);
  return true;
}
}  // namespace detail

void WeightRandom<void>::Add(int id, int weight) {
  list.emplace_back(id);
  list.back().weight = weight;
  allweight = detail::AddWeight(allweight, weight);
}

int WeightRandom<void>::GetRandom() {
  if (detail::Draw(allweight, ran)) {
    int i = detail::Walk(list, ran, [](const WeightRandomDataBase& e) { return e.weight; });
    if (i >= 0) return list[static_cast<size_t>(i)].id;
  }
  throw std::runtime_error(detail::kWeightError);
}

std::string WeightRandom<void>::ToString() const {
  std::string out;
  for (const auto& e : list) out += std::to_string(e.id) + ":" + std::to_string(e.weight) + " ";
  return out;
}

WeightRandomCount::WeightRandomCount(int maxcontinuecount, int maxcount) : maxcontinuecount(maxcontinuecount) {
  for (int i = 0; i < maxcount; ++i) Add(i, 1);
}

void WeightRandomCount::Add(int id, int weight) {
  list.emplace_back(id);
  list.back().weight = weight;
  allweight = detail::AddWeight(allweight, weight);
}

bool WeightRandomCount::AnyUncappedDrawable() const {
  // Entry j is picked for r in [max(0, P1..Pj), min(P(j+1), allweight)), P the prefix sums.
  int64_t prefix = 0, highest = 0;
  for (const auto& e : list) {
    // The lower bound is highest, not prefix, since a negative weight lowers the prefix without
    // giving back numbers that earlier entries already took.
    const int64_t lo = highest;
    const int64_t hi = std::min<int64_t>(prefix + e.weight, allweight);
    if (lo < hi && !Capped(e)) return true;
    prefix += e.weight;
    highest = std::max(highest, prefix);
  }
  return false;
}

int WeightRandomCount::GetRandom() {
  bool liftCap = false;
  for (;;) {
    int i = -1;
    if (detail::Draw(allweight, ran)) i = detail::Walk(list, ran, [](const WeightRandomCountData& e) { return e.weight; });
    if (i < 0) throw std::runtime_error(detail::kWeightError);
    auto& e = list[static_cast<size_t>(i)];
    const int k = randomindex;
    int streak = 1;
    // Equal indices mean e was picked by the previous draw; before the first draw they hold for
    // all entries, with a count of 0. A redraw leaves randomindex alone, so the comparison stays
    // valid.
    if (e.lastrandomindex == k) {
      if (e.randomcount >= maxcontinuecount && !liftCap) {
        if (AnyUncappedDrawable()) continue;
        // Redrawing would never end here, so the capped entry is accepted and its streak grows
        // past the cap.
        liftCap = true;
      }
      streak = e.randomcount + 1;
    }
    randomindex = k + 1;
    e.randomcount = streak;
    e.lastrandomindex = k + 1;
    return e.id;
  }
}

}  // namespace Ovix::Util
